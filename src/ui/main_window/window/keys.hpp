#pragma once
// The window's single keys: one handler for every key press of the page, which an open
// dialog, a running delay search, a focused text field and then the current view claim in turn.
#include <nlohmann/json.hpp>

#include "src/ui/main_window/core/cells.hpp"

namespace ui::main_window {

void handle_key(const Cells& cells, const nlohmann::json& event);

}  // namespace ui::main_window
