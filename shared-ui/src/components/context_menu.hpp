#pragma once
// A pop-up menu at a point of the window over a full-window overlay; once drawn it takes the
// keyboard (shared-ui/src/components/popup_keys.js), measures itself and moves back inside the
// visible area, clipping containers included.
#include <optional>
#include <string>
#include <utility>

#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"
#include "vdom/reactive.hpp"

namespace shared_ui::components::context_menu {

// None: closed. A point: open with its top-left corner wanted there (client CSS pixels).
using Position = vdom::Signal<std::optional<std::pair<double, double>>>;

struct context_menuProps {
  Position position;
  vdom::Node children;
  // What screen readers call the menu: whose entries these are (a list row's name); none when empty.
  std::string name;
  bool operator==(const context_menuProps& o) const;
};
vdom::Node context_menu(const context_menuProps& props);

struct context_menu_itemProps {
  std::string label;
  vdom::Callback<void(vdom::Event&)> onclick;
  bool operator==(const context_menu_itemProps&) const = default;
};
vdom::Node context_menu_item(const context_menu_itemProps& props);

// What the page measured: the popup's size and the visible bounds around it.
struct Measured {
  double width = 0, height = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
};
// How far left and up the popup wanted at (x, y) must move to stay inside the bounds.
std::pair<double, double> shift_into_view(double x, double y, const Measured& m);
// The measuring script's answer, when it has the expected shape.
std::optional<Measured> read_measurement(const nlohmann::json& answer);

inline constexpr double view_margin = 6;

}  // namespace shared_ui::components::context_menu
