#pragma once
// The toolbar over the plots: view buttons on the left, the measurement's transport in the
// middle, Predicted and the config pane on the right; and the plot's view menu below it.
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/main_window/plot/live_values.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node toolbar_left(const SharedCells& shared_cells, const RenderValues& v);
vdom::Node transport(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DialogCells& dialog_cells, const RenderValues& v, const LiveValues& lv);
vdom::Node toolbar_right(const SharedCells& shared_cells, const DesignCells& design_cells,
                         const RenderValues& v, const LiveValues& lv);
vdom::Node view_menu(const SharedCells& shared_cells, const PaneCells& pane_cells, const RenderValues& v);

}  // namespace ui::main_window
