#pragma once
// The EQ tab's content: the Fit, EQ, Shaping, Zones and Export cards, in that order. Built only
// while the tab is open, so none of the cards may use a hook: their state lives in the cells.
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// `shown` is the strip as the tab shows it (the selected zone's bands in place).
std::vector<vdom::Node> eq_tab(const Cells& cells, const engine::design::Source& shown);

}  // namespace ui::main_window
