/*
 * Lays out the EQ tab as five cards in a fixed order, from the fit down to the export, each built
 * from the same cells and the same strip.
 */
#include "src/ui/main_window/design/eq_tab.hpp"

#include "src/ui/main_window/design/eq_card.hpp"
#include "src/ui/main_window/design/export_card.hpp"
#include "src/ui/main_window/design/fit_card.hpp"
#include "src/ui/main_window/design/shaping_card.hpp"
#include "src/ui/main_window/design/zones_card.hpp"

namespace ui::main_window {

std::vector<vdom::Node> eq_tab(const Cells& cells, const engine::design::Source& shown) {
  return {fit_card(cells, shown), eq_card(cells, shown), shaping_card(cells, shown), zones_card(cells, shown),
          export_card(cells, shown)};
}

}  // namespace ui::main_window
