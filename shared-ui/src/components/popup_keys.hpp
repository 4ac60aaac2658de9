#pragma once
// The page side of the keyboard in drop-downs and context menus: the open list's or menu's keys
// and the drop-down buttons' keys, each handled in the page so the window's keys never see them.
#include <string>
#include <string_view>

namespace shared_ui::components {

// Gives the keys to the open popup the CSS selector `popup` finds, over the overlay `overlay`
// finds (Escape clicks it).
std::string popup_keys_script(std::string_view popup, std::string_view overlay);

// The scripts as built into the program.
extern const std::string_view popup_keys_js;
extern const std::string_view dropdown_button_keys_js;

}  // namespace shared_ui::components
