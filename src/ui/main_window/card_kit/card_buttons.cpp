/*
 * Three thin wrappers over the shared default button, differing in which props they set. They hold
 * no state: label, hint, pressed and disabled come from the caller on each call, and the click
 * callback is moved into the props. A card that changes what a button shows therefore has to build
 * it again with new values.
 */
#include "src/ui/main_window/card_kit/card_buttons.hpp"

#include <utility>

#include "vdom/html.hpp"

namespace ui::main_window {

namespace btn = shared_ui::components::button;

// Leaves `pressed` unset, which keeps a plain action apart from a toggle that happens to be off.
vdom::Node labelled_button(ButtonType type, std::string_view label, std::string_view hint, bool disabled,
                           Click onclick) {
  return vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                  .button_type(type)
                                                  .label(label)
                                                  .hint(hint)
                                                  .disabled(disabled)
                                                  .onclick(std::move(onclick))
                                                  .build());
}

// `on` is passed as `pressed` even when false. Nothing here flips it: the click handler changes
// the caller's state, and the next build shows the result.
vdom::Node toggle_button(ButtonType type, std::string_view label, std::string_view hint, bool on, bool disabled,
                         Click onclick) {
  return vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                  .button_type(type)
                                                  .label(label)
                                                  .hint(hint)
                                                  .pressed(on)
                                                  .disabled(disabled)
                                                  .onclick(std::move(onclick))
                                                  .build());
}

// Has no label, so the hint is the one text given to the button. The type is fixed to Flat and no
// disabled state is passed.
vdom::Node icon_button(const shared_ui::Asset& icon, std::string_view hint, Click onclick) {
  return vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                  .button_type(ButtonType::Flat)
                                                  .icon(icon)
                                                  .hint(hint)
                                                  .onclick(std::move(onclick))
                                                  .build());
}

}  // namespace ui::main_window
