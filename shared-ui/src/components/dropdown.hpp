#pragma once
// A select control: a button that opens one window-wide list, drawn near the root by
// global_dropdown, below the dropdown or above it when the room below is short.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vdom/callback.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"

namespace shared_ui::components::dropdown {

using Choice = std::pair<std::string, std::string>;  // (value, label)
using ChangeCallback = vdom::Callback<void(Choice)>;

struct dropdownPropsBuilder;

struct dropdownProps {
  std::vector<Choice> options;
  bool fill = false;
  std::string value;
  ChangeCallback onchange;
  std::optional<std::string> label;  // shown instead of the current choice's label
  bool operator==(const dropdownProps&) const = default;

  static dropdownPropsBuilder builder();
};

struct dropdownPropsBuilder {
  dropdownProps props;
  dropdownPropsBuilder& options(std::vector<Choice> v) { return props.options = std::move(v), *this; }
  dropdownPropsBuilder& fill(bool v) { return props.fill = v, *this; }
  dropdownPropsBuilder& value(std::string_view v) { return props.value = v, *this; }
  dropdownPropsBuilder& onchange(ChangeCallback v) { return props.onchange = std::move(v), *this; }
  dropdownPropsBuilder& label(std::string_view v) { return props.label = std::string(v), *this; }
  dropdownProps build() const { return props; }
};

inline dropdownPropsBuilder dropdownProps::builder() { return {}; }

// The open list: copies taken when it opened, and where it goes (page pixels).
struct OpenDropdown {
  std::vector<Choice> options;
  std::string value;
  ChangeCallback onchange;     // called on a choice; also tells which dropdown opened the list
  vdom::ElementId opener = 0;  // its button, which has the focus again once the list closes
  std::string name;            // what screen readers call the list: its dropdown's row, else its text
  double left = 0;
  double edge = 0;  // from the window's top (below) or bottom (above)
  double min_width = 0;
  double max_height = 0;
  bool above = false;
  bool operator==(const OpenDropdown&) const = default;
};

// The window's one open list, provided by its root as context; none: no list is open.
using OpenDropdownSignal = vdom::Signal<std::optional<OpenDropdown>>;

vdom::Node dropdown(const dropdownProps& props);
vdom::Node global_dropdown();
// Closes the window's open list; call from a render or a handler of the window.
void close_open_dropdown();

// Window size assumed when the page does not say.
inline constexpr double fallback_window_width = 1280;
inline constexpr double fallback_window_height = 800;

struct Anchor {
  double x = 0, y = 0, width = 0, height = 0;
};
// Where a list opened from a dropdown at `anchor` goes in a window of this size.
OpenDropdown place_list(Anchor anchor, double window_width, double window_height);
// The list's style attribute.
std::string list_style(const OpenDropdown& open);

}  // namespace shared_ui::components::dropdown
