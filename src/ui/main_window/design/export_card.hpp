#pragma once
// The EQ tab's Export card: the strips written out to processors and consoles, and the routes already sent.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/state/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node export_card(const Cells& cells, const engine::design::Source& shown);

}  // namespace ui::main_window
