#pragma once
// The dialog shown while the engine searches the delay: what it found, against the current
// delay, with Cancel and Accept. It closes when the engine ends the search.
#include <string>
#include <vector>

#include "src/engine/wire/snapshot.hpp"
#include "src/ui/main_window/state/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The result lines: "Found " with the delay in bold and its quality, or why none is found yet;
// then the current delay.
vdom::Node find_delay_result(const engine::wire::Snapshot& live);

vdom::Node find_delay_dialog(const Cells& cells, const engine::wire::Snapshot& live);

}  // namespace ui::main_window
