#pragma once
// The page side of the keyboard in drop-downs and context menus: the open list's or menu's keys
// and the drop-down buttons' keys, each handled in the page so the window's keys never see them.
#include <string>
#include <string_view>

#include "vdom/node.hpp"

namespace shared_ui::components {

// Gives the keys to the open popup the CSS selector `popup` finds, over the overlay `overlay`
// finds (Escape clicks it); once closed, the focus goes to the element `opener` (0: the element
// that had the focus as it opened).
std::string popup_keys_script(std::string_view popup, std::string_view overlay, vdom::ElementId opener = 0);

// The scripts as built into the program.
extern const std::string_view popup_keys_js;
extern const std::string_view dropdown_button_keys_js;

}  // namespace shared_ui::components
