/*
 * Returns an empty card titled Zones; neither the cells nor the source is read.
 */
#include "src/ui/main_window/design/zones_card.hpp"

#include "src/ui/main_window/design/card.hpp"

namespace ui::main_window {

vdom::Node zones_card(const Cells&, const engine::design::Source&) { return card("kv-card", "Zones", {}); }

}  // namespace ui::main_window
