#pragma once
// Applying project edits and new traces: the engine to its project, every client to its copy,
// with the same rules, so all copies agree after each change.
#include "src/engine/trace/trace.hpp"
#include "src/proto/edit.hpp"
#include "src/proto/project.hpp"

namespace proto {

// Applies `e` to `project` in place. True when the project changed, and also for a Source,
// Visible or Used edit carried out with the values already there; false when the edit names
// something that is not there or would bring in an empty or duplicate name. Never fails.
bool edit(Project& project, const Edit& e);

// Appends `trace` after clearing `used` on the traces of the same source at the same position;
// the new trace keeps its own `used`.
void add_trace(Project& project, engine::trace::Trace trace);

}  // namespace proto
