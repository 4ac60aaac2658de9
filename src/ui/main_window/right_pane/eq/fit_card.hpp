#pragma once
// The EQ tab's Fit card: the fit of the current source to the target over its seats, and what it may move.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node fit_card(const SharedCells& shared_cells, const ViewCells& view_cells,
                    const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                    const engine::design::Source& shown);

}  // namespace ui::main_window
