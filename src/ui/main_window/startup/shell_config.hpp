#pragma once
// The desktop window's shell configuration: the hidden 1280 × 800 window, the menu bar, the
// page head and the collection of handed-over files.
#include "shell/config.hpp"

namespace ui::main_window {

vexa_desktop::config::Config shell_config();

}  // namespace ui::main_window
