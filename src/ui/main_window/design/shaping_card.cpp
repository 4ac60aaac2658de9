/*
 * Renders the Shaping card as a titled, empty shell, reading none of its arguments.
 */
#include "src/ui/main_window/design/shaping_card.hpp"

#include "src/ui/main_window/design/card.hpp"

namespace ui::main_window {

vdom::Node shaping_card(const Cells&, const engine::design::Source&) { return card("kv-card", "Shaping", {}); }

}  // namespace ui::main_window
