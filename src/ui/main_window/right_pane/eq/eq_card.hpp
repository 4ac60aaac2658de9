#pragma once
// The EQ tab's EQ card: the parametric bands of the shown strip.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node eq_card(const Cells& cells, const engine::design::Source& shown);

}  // namespace ui::main_window
