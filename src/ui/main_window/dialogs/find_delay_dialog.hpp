#pragma once
// The dialog shown while the engine searches the delay: what it found, against the current
// delay, with Cancel and Accept. It closes when the engine ends the search.
#include <functional>
#include <string>
#include <vector>

#include "src/engine/wire/snapshot.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The result lines: "Found " with the delay in bold and its quality, or why none is found yet;
// then the current delay.
vdom::Node find_delay_result(const engine::wire::Snapshot& live);

// `cancel` keeps the current delay (also a click outside the card); `accept` applies the found one.
vdom::Node find_delay_dialog(const engine::wire::Snapshot& live, const std::function<void()>& cancel,
                             const std::function<void()>& accept);

}  // namespace ui::main_window
