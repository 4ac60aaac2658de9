#pragma once
// The pieces the left pane's rows are made of, shared by its usual and its EQ form.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shared-ui/src/asset.hpp"
#include "shared-ui/src/components/button.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

inline constexpr const char* NEW_SOURCE_HINT =
    "New source: a speaker system you will measure at each position";
inline constexpr const char* DELETE_SOURCE_HINT = "Delete this source and every trace of it";
// A source's row, in both forms of the pane.
inline constexpr std::string_view SOURCE_KEY = "source";
// What a row's buttons do, as screen readers read them after the row's name.
inline constexpr std::string_view DELETE_PART = "Delete";
inline constexpr std::string_view SHOW_PART = "Show";
inline constexpr std::string_view TICK_PART = "Tick";

// A flat button of a row; the shared button keeps its click from reaching the row. No action:
// a button without a click.
vdom::Node row_button(shared_ui::components::button::default_buttonPropsBuilder b,
                      std::function<void()> action);

// A flat button that opens `prompt`; `name`, when given, is what screen readers read instead of
// the hint.
vdom::Node prompt_button(const DialogCells& dialog_cells, const shared_ui::Asset& icon, const char* hint,
                         Prompt prompt, std::string name = {});

// The name screen readers read for a row's button: the row's name, then what the button does
// there ("Trace A: Delete"), as a button in a card's row is named by its row. The hint, which
// every row of the list shares, stays the tooltip.
std::string part_name(const std::string& row, std::string_view part);

// What a row stands for, its kind ("trace") and its name or id: the row keeps its element, and
// the focus in it, when rows above it come, go or change places.
std::string row_key(std::string_view kind, std::string_view what = {});

// A row keyed `key`: to screen readers an item of its list named `name`, the current one (the
// open project, the current position or source, the selected trace or seat) marked as such.
// `cls` stays its first attribute; `more` follow (its listeners, its focus).
vdom::Node list_row(std::string key, std::string cls, const std::string& name, bool current,
                    std::vector<vdom::Prop> more, std::vector<vdom::Node> children);
// The list of the open tab's rows, named by the tab.
vdom::Node row_list(const char* tab, std::vector<vdom::Node> rows);

vdom::Node name_span(std::string text, const char* cls = "name");
vdom::Node count_span(std::string text);
vdom::Node icon_box(const shared_ui::Asset& icon);

// A row's right-click, or the menu key or Shift+F10 while it has the focus: the item menu on
// `target`.
vdom::Listener on_menu(const PaneCells& pane_cells, Prompt target);
// A row takes the keyboard focus, so that Enter and Space choose it and its menu opens from the
// keyboard.
vdom::Attribute takes_focus();

// The traces of `source` at every position.
std::size_t traces_of(const std::vector<engine::trace::Trace>& traces, const std::string& source);

}  // namespace ui::main_window
