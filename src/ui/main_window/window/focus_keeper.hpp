#pragma once
// The page side of the window's focus keeping outside cards (focus_keeper.js).
#include <string_view>

namespace ui::main_window {

// The script as built into the program; the window runs it once, after the cards' focus trail.
extern const std::string_view focus_keeper_js;

}  // namespace ui::main_window
