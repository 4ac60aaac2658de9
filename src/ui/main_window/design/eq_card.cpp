/*
 * Builds the EQ tab's "EQ" card: a header with no rows.
 */
#include "src/ui/main_window/design/eq_card.hpp"

#include "src/ui/main_window/design/card.hpp"

namespace ui::main_window {

vdom::Node eq_card(const Cells&, const engine::design::Source&) { return card("kv-card", "EQ", {}); }

}  // namespace ui::main_window
