#pragma once
// The EQ tab's content: the Fit, EQ, Shaping, Zones and Export cards, in that order. Built only
// while the tab is open, so none of the cards may use a hook: their state lives in the cells.
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// `shown` is the strip as the tab shows it (the selected zone's bands in place).
std::vector<vdom::Node> eq_tab(const SharedCells& shared_cells, const ViewCells& view_cells,
                               const DesignCells& design_cells, const ToolCells& tool_cells,
                               const DialogCells& dialog_cells, const PaneCells& pane_cells,
                               const engine::design::Source& shown);

}  // namespace ui::main_window
