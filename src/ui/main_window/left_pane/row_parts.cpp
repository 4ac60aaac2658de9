/*
 * Builds the nodes that the left pane's rows are put together from. A caller makes the buttons and
 * spans, passes them to list_row for a keyed row, and wraps the rows with row_list. Clicks on
 * prompt buttons write the prompt cell, while a row's context menu event goes to open_item_menu
 * with the row's target.
 */
#include "src/ui/main_window/left_pane/row_parts.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "shared-ui/src/components/tooltip.hpp"
#include "src/ui/main_window/left_pane/item_menu.hpp"
#include "src/ui/main_window/left_pane/row_menu_keys.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace button = shared_ui::components::button;
using shared_ui::components::tooltip::hint_span;
using shared_ui::components::tooltip::hint_spanProps;

namespace {

// The list of rows, once in the page, opens a focused row's menu with the menu key or Shift+F10.
vdom::Listener row_menu_keys() {
  // Without a document the script is skipped and the list still shows.
  return vdom::on("mounted", [](vdom::Event&) {
    if (auto doc = vdom::document()) doc->eval(std::string(row_menu_keys_js));
  });
}

}  // namespace

// The type is set here, over whatever the builder held. An empty action, such as nullptr, leaves
// onclick unset.
vdom::Node row_button(button::default_buttonPropsBuilder b, std::function<void()> action) {
  b.button_type(button::ButtonType::Flat);
  if (action) b.onclick(button::MouseCallback([action = std::move(action)](vdom::Event&) { action(); }));
  return vdom::component(button::default_button, b.build());
}

vdom::Node prompt_button(const DialogCells& dialog_cells, const shared_ui::Asset& icon, const char* hint,
                         Prompt prompt, std::string name) {
  // The click copies the captured prompt into the cell, so the button can open it again.
  return row_button(button::default_buttonProps::builder().icon(icon).hint(hint).name(name),
                    [&dialog_cells, prompt = std::move(prompt)] { dialog_cells.prompt.set(prompt); });
}

// The shared button's own naming rule joins the two texts; if it yields no name, the part alone is
// used.
std::string part_name(const std::string& row, std::string_view part) {
  return button::accessible_name(button::default_buttonProps::builder().label(part).build(), row)
      .value_or(std::string(part));
}

// "trace" and "12" give "trace:12". The kind keeps a position and a source of the same name apart.
std::string row_key(std::string_view kind, std::string_view what) {
  std::string key(kind);
  key += ':';
  key += what;
  return key;
}

vdom::Node list_row(std::string key, std::string cls, const std::string& name, bool current,
                    std::vector<vdom::Prop> more, std::vector<vdom::Node> children) {
  std::vector<vdom::Prop> props{
      vdom::attr("class", std::move(cls)), vdom::attr("role", "listitem"), vdom::attr("aria-label", name),
      vdom::attr("aria-current", current ? std::optional<std::string>("true") : std::nullopt)};
  for (auto& p : more) props.push_back(std::move(p));
  return vdom::keyed(std::move(key), vdom::el("div", std::move(props), std::move(children)));
}

vdom::Node row_list(const char* tab, std::vector<vdom::Node> rows) {
  return vdom::el("div",
                  {vdom::attr("class", "kv-list"), vdom::attr("role", "list"), row_menu_keys(),
                   vdom::attr("aria-label", tab)},
                  std::move(rows));
}

vdom::Node name_span(std::string text, const char* cls) {
  return vdom::component(hint_span, hint_spanProps{cls, std::move(text)});
}

// An empty text still gives a span, so a project row keeps its shape without the unsaved mark.
vdom::Node count_span(std::string text) {
  return vdom::el("span", {vdom::attr("class", "count"), vdom::span_role()}, {vdom::text(std::move(text))});
}

vdom::Node icon_box(const shared_ui::Asset& icon) {
  return vdom::el("div", {vdom::attr("class", "icon")}, {vdom::el("img", {vdom::attr("src", icon.url())})});
}

vdom::Listener on_menu(const PaneCells& pane_cells, Prompt target) {
  return vdom::on("contextmenu", [&pane_cells, target = std::move(target)](vdom::Event& e) {
    open_item_menu(pane_cells, e, target);
  });
}

vdom::Attribute takes_focus() { return vdom::attr("tabindex", "0"); }

// Counts exact matches of the source name; a source without traces gives 0.
std::size_t traces_of(const std::vector<engine::trace::Trace>& traces, const std::string& source) {
  return std::size_t(std::ranges::count(traces, source, &engine::trace::Trace::source));
}

}  // namespace ui::main_window
