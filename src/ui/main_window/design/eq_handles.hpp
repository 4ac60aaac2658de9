#pragma once
// The plot's drag handles on the EQ tab and what a drag or a wheel turn on one of them does to
// the strip being equalised: its parametric bands, or with the Shaping card selected the
// shaping's band gains and knees.
#include <cstddef>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/tf_plot/handles.hpp"

namespace ui::main_window {

// None off the EQ tab. Band handles: one point per band of `shown`, labelled from 1. Shaping
// handles: the gain spans of the model's bands between the knee list's edges, then one line
// per knee in use; a handle's index is its place in the list.
std::vector<ui::tf_plot::Handle> eq_handles(const engine::design::Source& shown, bool eq_tab, bool shaping);

// A handle dragged to `hz` and `db` (or wheeled by `step` pixels, positive turning down): the
// current strip edited and the Predicted view on. An index that names no handle of the current
// mode, a value that is not finite, or the wheel over a shaping handle change nothing.
void drag_handle(const SharedCells& shared_cells, const ViewCells& view_cells,
                 const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                 std::size_t index, float hz, float db);
void wheel_handle(const SharedCells& shared_cells, const ViewCells& view_cells,
                  const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                  std::size_t index, float step);

}  // namespace ui::main_window
