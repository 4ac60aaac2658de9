/*
 * Renders the Fit card as a titled, empty shell, reading none of its arguments.
 */
#include "src/ui/main_window/design/fit_card.hpp"

#include "src/ui/main_window/design/card.hpp"

namespace ui::main_window {

vdom::Node fit_card(const Cells&, const engine::design::Source&) { return card("kv-card", "Fit", {}); }

}  // namespace ui::main_window
