#pragma once
// The two effects that keep the trace selection on the same trace as the trace list changes:
// one remembers the selected trace's id, the other finds it again (or the newest trace while a
// capture waits for it).
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

void keep_selected_trace_id(const SharedCells& shared_cells, const DesignCells& design_cells);
void keep_selected_trace(const SharedCells& shared_cells, const DesignCells& design_cells);

}  // namespace ui::main_window
