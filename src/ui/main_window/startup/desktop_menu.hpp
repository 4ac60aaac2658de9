#pragma once
// The desktop window's menu bar: Korvane, File, Edit, Engine and Help, with Ctrl shortcuts.
#include <string_view>

#include "shell/menu.hpp"

namespace ui::main_window {

// `version` is the product's version text, shown disabled at the end of Help.
vexa_desktop::menu::Menu desktop_menu(std::string_view version);

}  // namespace ui::main_window
