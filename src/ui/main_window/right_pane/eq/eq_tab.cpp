#include "src/ui/main_window/right_pane/eq/eq_tab.hpp"

#include "src/ui/main_window/right_pane/eq/eq_card.hpp"
#include "src/ui/main_window/right_pane/eq/export_card.hpp"
#include "src/ui/main_window/right_pane/eq/fit_card.hpp"
#include "src/ui/main_window/right_pane/eq/shaping_card.hpp"
#include "src/ui/main_window/right_pane/eq/zones_card.hpp"

namespace ui::main_window {

std::vector<vdom::Node> eq_tab(const Cells& cells, const engine::design::Source& shown) {
  return {fit_card(cells.shared, cells.view, cells.design, cells.tools, cells.panes, shown),
          eq_card(cells, shown), shaping_card(cells, shown), zones_card(cells.shared, cells.design, shown),
          export_card(cells.shared, cells.design, cells.dialogs, shown)};
}

}  // namespace ui::main_window
