/*
 * Builds the EQ tab's "Export" card: a header with no rows.
 */
#include "src/ui/main_window/design/export_card.hpp"

#include "src/ui/main_window/design/card.hpp"

namespace ui::main_window {

vdom::Node export_card(const Cells&, const engine::design::Source&) { return card("kv-card", "Export", {}); }

}  // namespace ui::main_window
