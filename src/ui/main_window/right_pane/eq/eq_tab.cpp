/*
 * Puts the tab together from its five cards. Each card's props are built from the cells and the
 * shown strip, then handed straight to the function that draws it, so nothing is kept here between
 * two builds.
 */
#include "src/ui/main_window/right_pane/eq/eq_tab.hpp"

#include "src/ui/main_window/right_pane/eq/eq_card.hpp"
#include "src/ui/main_window/right_pane/eq/export_card.hpp"
#include "src/ui/main_window/right_pane/eq/fit_card.hpp"
#include "src/ui/main_window/right_pane/eq/shaping_card.hpp"
#include "src/ui/main_window/right_pane/eq/zones_card.hpp"

namespace ui::main_window {

std::vector<vdom::Node> eq_tab(const SharedCells& shared_cells, const ViewCells& view_cells,
                               const DesignCells& design_cells, const ToolCells& tool_cells,
                               const DialogCells& dialog_cells, const PaneCells& pane_cells,
                               const engine::design::Source& shown) {
  // The list's order is the order on screen. Each card gets just the cells it works with: the
  // dialogs go to Export alone, the view and pane cells to Fit alone.
  return {fit_card(fit_card_props(shared_cells, view_cells, design_cells, tool_cells, pane_cells, shown)),
          eq_card(eq_card_props(shared_cells, design_cells, tool_cells, shown)),
          shaping_card(shaping_card_props(shared_cells, design_cells, tool_cells, shown)),
          zones_card(zones_card_props(shared_cells, design_cells, shown)),
          export_card(export_card_props(shared_cells, design_cells, dialog_cells, shown))};
}

}  // namespace ui::main_window
