#pragma once
// The EQ tab's Fit card: the fit of the current source to the target over its seats, and what it may move.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node fit_card(const Cells& cells, const engine::design::Source& shown);

}  // namespace ui::main_window
