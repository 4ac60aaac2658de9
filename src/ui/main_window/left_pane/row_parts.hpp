#pragma once
// The pieces the left pane's rows are made of, shared by its usual and its EQ form.
#include <cstddef>
#include <functional>
#include <string>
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

// A flat button of a row; the shared button keeps its click from reaching the row. No action:
// a button without a click.
vdom::Node row_button(shared_ui::components::button::default_buttonPropsBuilder b,
                      std::function<void()> action);

// A flat button that opens `prompt`.
vdom::Node prompt_button(const DialogCells& dialog_cells, const shared_ui::Asset& icon, const char* hint,
                         Prompt prompt);

vdom::Node name_span(std::string text, const char* cls = "name");
vdom::Node count_span(std::string text);
vdom::Node icon_box(const shared_ui::Asset& icon);

// A row's right-click, or the menu key or Shift+F10 while it has the focus: the item menu on
// `target`.
vdom::Listener on_menu(const PaneCells& pane_cells, Prompt target);
// A row with a menu takes the keyboard focus, so that its menu opens from the keyboard.
vdom::Attribute takes_focus();
// The list of rows, once in the page, opens a focused row's menu with the menu key or Shift+F10.
vdom::Listener row_menu_keys();

// The traces of `source` at every position.
std::size_t traces_of(const std::vector<engine::trace::Trace>& traces, const std::string& source);

}  // namespace ui::main_window
