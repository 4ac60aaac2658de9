#pragma once
// The desktop menu's actions: what each item's identifier does in the main window.
#include <string_view>

#include "src/ui/main_window/core/cells.hpp"

namespace ui::main_window {

// Identifiers outside the menu do nothing.
void handle_menu(const Cells& cells, std::string_view id);

}  // namespace ui::main_window
