#pragma once
// The labelled buttons, toggles and icon buttons the cards and dialogs use.
#include <string_view>

#include "shared-ui/src/asset.hpp"
#include "shared-ui/src/components/button.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

using Click = shared_ui::components::button::MouseCallback;
using shared_ui::components::button::ButtonType;

vdom::Node labelled_button(ButtonType type, std::string_view label, std::string_view hint, bool disabled,
                           Click onclick);
vdom::Node toggle_button(ButtonType type, std::string_view label, std::string_view hint, bool on, bool disabled,
                         Click onclick);
vdom::Node icon_button(const shared_ui::Asset& icon, std::string_view hint, Click onclick);

}  // namespace ui::main_window
