#pragma once
// Which position, source and zone the design tools work on, the trace flags the lists switch,
// and the one road by which the tools change strips: a copy of the mirror's design edited and
// every changed strip handed to the engine.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"

namespace ui::main_window {

using DesignEdit = std::function<void(std::vector<engine::design::Source>&)>;
using StripEdit = std::function<void(engine::design::Source&)>;

// The picked source when the project still has it (byte for byte), else the first source,
// else empty: a stale pick needs no repair.
std::string current_source(const SharedCells& shared_cells, const DesignCells& design_cells);

// Shows or hides, ticks or unticks the trace at `index` of the mirror's list; nothing for an
// index past the list. Only the engine's answer changes the list.
void toggle_trace_visible(const SharedCells& shared_cells, std::uint64_t index);
void toggle_trace_used(const SharedCells& shared_cells, std::uint64_t index);

// The selected zone of the current source's strip as (index, position); none when no zone is
// selected, the index is past the zones or the strip is missing.
std::optional<std::pair<std::uint64_t, std::string>> current_zone(const SharedCells& shared_cells,
                                                                  const DesignCells& design_cells);

// Makes `position` the engine's current one; nothing when it already is. The alignment session
// and its result belong to the position left, so they are cleared first, also while the engine
// is not connected (the position edit is then dropped).
void go_to_position(const SharedCells& shared_cells, const ViewCells& view_cells,
                    const DesignCells& design_cells, const ToolCells& tool_cells,
                    const std::string& position);

// A copy of the strip named `name`, or a new strip of that name.
engine::design::Source strip_of(const SharedCells& shared_cells, const std::string& name);

// Runs `edit` on a copy of the strips and sends every strip that equals none of the strips
// before it, in list order; removed strips send nothing. While not connected nothing is
// edited and the not-connected notice shows.
void edit_design(const SharedCells& shared_cells, const DesignEdit& edit);

// `edit` on the current source's strip (added when missing); with a zone selected the zone's
// bands and peq stand in for the strip's own for the length of the edit. Nothing without a
// current source.
void edit_current_strip(const SharedCells& shared_cells, const DesignCells& design_cells,
                        const StripEdit& edit);

// `edit` on the strip `name` itself, never a zone; nothing for an empty name.
void edit_named_strip(const SharedCells& shared_cells, const std::string& name, const StripEdit& edit);

// Locks the plot at its current level with offset 0, or unlocks it.
void toggle_level_lock(const ViewCells& view_cells);

}  // namespace ui::main_window
