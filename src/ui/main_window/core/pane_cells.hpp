#pragma once
// The panes and their menus: the open tabs, the folded groups, the item and view menus and the
// pane drag.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/ui/main_window/core/pane_drag.hpp"
#include "src/ui/main_window/core/prompt.hpp"
#include "vdom/reactive.hpp"

namespace ui::main_window {

using Point = std::pair<double, double>;  // client x, y in CSS pixels

struct PaneCells {
  vdom::Signal<std::uint64_t> left_tab;
  vdom::Signal<std::uint64_t> right_tab;
  vdom::Signal<std::vector<std::string>> folded;
  vdom::Signal<std::optional<Point>> item_menu_at;
  vdom::Signal<std::optional<Point>> view_menu_at;
  vdom::Signal<std::optional<Prompt>> item_menu;
  vdom::Signal<std::optional<PaneDrag>> pane_drag;
  vdom::Signal<PaneNodes> pane_nodes;
  vdom::Signal<bool> resizing;
};

}  // namespace ui::main_window
