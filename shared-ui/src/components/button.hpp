#pragma once
// The shared push button: toolbar, dialog and list-row buttons, the stepper's arrows and the
// dropdown's trigger. A hinted button shows the window-wide tooltip while a mouse rests on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared-ui/src/asset.hpp"
#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"

namespace shared_ui::components::button {

enum class ButtonType : std::uint8_t { Plain = 0, Flat = 1, FlatMini = 2 };

using MouseCallback = vdom::Callback<void(vdom::Event&)>;

struct default_buttonPropsBuilder;

struct default_buttonProps {
  ButtonType button_type = ButtonType::Plain;
  const shared_ui::Asset* icon = nullptr;  // one of the icon constants, compared by identity
  bool toggled = false;
  std::string label;
  std::string hint;         // also the tooltip text
  bool keep_label = false;  // an empty label box and the chevron still show
  bool fill = false;
  bool disabled = false;
  std::uint8_t align = 0;  // 0 centre, 1 left, 2 right; anything else centre
  std::string class_;      // last class slot, verbatim
  MouseCallback onclick;
  vdom::Callback<void(vdom::Event&)> onblur;
  MouseCallback onmousedown;
  bool two_state = false;  // a toggle: screen readers read `toggled` as its pressed state
  std::string name;        // what screen readers read as its name; unset: the hint of an icon-only button
  std::optional<bool> expanded;  // a fold button: whether what it folds is open
  std::string popup;             // what it opens, as screen readers name it ("listbox"); empty: nothing
  bool operator==(const default_buttonProps&) const = default;

  static default_buttonPropsBuilder builder();
};

struct default_buttonPropsBuilder {
  default_buttonProps props;
  default_buttonPropsBuilder& button_type(ButtonType v) { return props.button_type = v, *this; }
  default_buttonPropsBuilder& icon(const shared_ui::Asset& v) { return props.icon = &v, *this; }
  default_buttonPropsBuilder& toggled(bool v) { return props.toggled = v, *this; }
  default_buttonPropsBuilder& label(std::string_view v) { return props.label = v, *this; }
  default_buttonPropsBuilder& hint(std::string_view v) { return props.hint = v, *this; }
  default_buttonPropsBuilder& keep_label(bool v) { return props.keep_label = v, *this; }
  default_buttonPropsBuilder& fill(bool v) { return props.fill = v, *this; }
  default_buttonPropsBuilder& disabled(bool v) { return props.disabled = v, *this; }
  default_buttonPropsBuilder& align(std::uint8_t v) { return props.align = v, *this; }
  default_buttonPropsBuilder& class_(std::string_view v) { return props.class_ = v, *this; }
  default_buttonPropsBuilder& onclick(MouseCallback v) { return props.onclick = std::move(v), *this; }
  default_buttonPropsBuilder& onblur(vdom::Callback<void(vdom::Event&)> v) {
    return props.onblur = std::move(v), *this;
  }
  default_buttonPropsBuilder& onmousedown(MouseCallback v) { return props.onmousedown = std::move(v), *this; }
  // A toggle, on or off.
  default_buttonPropsBuilder& pressed(bool on) { return props.two_state = true, props.toggled = on, *this; }
  default_buttonPropsBuilder& name(std::string_view v) { return props.name = v, *this; }
  default_buttonPropsBuilder& expanded(bool v) { return props.expanded = v, *this; }
  default_buttonPropsBuilder& popup(std::string_view v) { return props.popup = v, *this; }
  default_buttonProps build() const { return props; }
};

inline default_buttonPropsBuilder default_buttonProps::builder() { return {}; }

vdom::Node default_button(const default_buttonProps& props);

// The name screen readers read: `name`; else, in a labelled row, the row's label, ": " and the
// button's label (or the hint of a button without one), since "On" or "Normal" alone does not say
// what is on; else the hint of a button without a label (its icon says nothing to them); none
// when the label names the button.
std::optional<std::string> accessible_name(const default_buttonProps& props,
                                           const std::optional<std::string>& row = std::nullopt);
// "true" or "false" for a toggle, none for any other button.
std::optional<std::string> pressed_state(const default_buttonProps& props);
// "true" or "false" for a fold button, none for any other button.
std::optional<std::string> expanded_state(const default_buttonProps& props);

// What it opens, for screen readers; none for a button that opens nothing.
std::optional<std::string> popup_kind(const default_buttonProps& props);

// The class texts, one template each.
std::string button_class(const default_buttonProps& props);
std::string label_class(std::uint8_t align);

}  // namespace shared_ui::components::button
