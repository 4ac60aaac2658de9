#pragma once
// The EQ tab's Shaping card: the processor's broad shaping of the current strip.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node shaping_card(const Cells& cells, const engine::design::Source& shown);

}  // namespace ui::main_window
