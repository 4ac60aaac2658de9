#pragma once
// The page side of the rows' menus from the keyboard (row_menu_keys.js).
#include <string_view>

namespace ui::main_window {

// The script as built into the program.
extern const std::string_view row_menu_keys_js;

}  // namespace ui::main_window
