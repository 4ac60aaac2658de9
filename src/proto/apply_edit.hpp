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

// Cuts the names `e` brings into the project to 120 characters, as applying it does, and holds
// a Source edit's strip to its record's limits: the edit echoed to every client then carries
// no more than the project can hold.
void hold_to_limits(Edit& e);

// Appends `trace` after clearing `used` on the traces of the same source at the same position;
// the new trace keeps its own `used`.
void add_trace(Project& project, engine::trace::Trace trace);

}  // namespace proto
