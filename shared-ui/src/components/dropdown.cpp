/*
 * Splits a select control between many buttons and one list, joined by a signal taken from
 * context. A click on a dropdown's button starts a coroutine that measures the dropdown and the
 * window, works out the list's place and puts a complete OpenDropdown into the signal.
 * global_dropdown renders whatever the signal holds, and a choice empties it before calling back.
 * Each dropdown recognises its own list by comparing the callback stored there with its own, which
 * is how it knows whether it is expanded and whether to close the list when it goes away.
 */
#include "shared-ui/src/components/dropdown.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/field_label.hpp"
#include "shared-ui/src/components/number_text.hpp"
#include "shared-ui/src/components/page_script.hpp"
#include "shared-ui/src/components/popup_keys.hpp"
#include "shell/desktop_context.hpp"
#include "vdom/document.hpp"
#include "vdom/event.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::dropdown {

namespace {

using Element = std::shared_ptr<vdom::MountedElement>;

constexpr double min_list_width = 160;
constexpr double window_margin = 8;
constexpr double gap = 4;
// A list scrolls beyond 320 px. It is never given less than 80, even if neither side has that much
// room.
constexpr double max_list_height = 320;
constexpr double min_list_height = 80;
constexpr const char* window_size_script = "vexa.send([window.innerWidth, window.innerHeight])";

// A label as screen readers are given it: without the marks that only place or forbid a line
// break (a zero-width space, a word joiner), which they would otherwise read out.
std::string spoken(std::string_view label) {
  static constexpr std::string_view marks[] = {"\u200B", "\u2060"};
  std::string said(label);
  // The search resumes at the place of the erased mark, because the text after it has moved there;
  // two marks in a row are both removed.
  for (const std::string_view mark : marks)
    for (auto at = said.find(mark); at != std::string::npos; at = said.find(mark, at))
      said.erase(at, mark.size());
  return said;
}

// The arguments are taken by value because the coroutine outlives the click that started it.
// Without a mounted element or its rectangle no list opens. The signal is set once, at the end, so
// the list is never drawn without its place.
vdom::Task<void> open_dropdown_list(std::vector<Choice> options, std::string value, ChangeCallback onchange,
                                    Element anchor, vdom::ElementId opener, std::string name,
                                    OpenDropdownSignal open) {
  if (!anchor) co_return;
  auto rect = co_await anchor->get_client_rect();
  if (!rect) co_return;
  // These sizes stand unless the page answers with exactly two numbers.
  double width = fallback_window_width, height = fallback_window_height;
  if (auto doc = vdom::document()) {
    auto size = co_await doc->eval(window_size_script)->recv();
    if (size && size->is_array() && size->size() == 2 && (*size)[0].is_number() && (*size)[1].is_number()) {
      width = (*size)[0].get<double>();
      height = (*size)[1].get<double>();
    }
  }
  // place_list fills in the geometry alone; what the list shows and whom it calls is added below.
  OpenDropdown list = place_list({rect->x, rect->y, rect->width, rect->height}, width, height);
  list.options = std::move(options);
  list.value = std::move(value);
  list.onchange = std::move(onchange);
  list.opener = opener;
  list.name = std::move(name);
  open.set(std::move(list));
}

}  // namespace

// In a 1280 by 800 window, a dropdown 60 wide and 24 high at (1200, 100) gets a list 160 wide at
// left 1112, with its top at 128 and 320 px of height.
OpenDropdown place_list(Anchor a, double W, double H) {
  OpenDropdown o;
  o.min_width = std::max(a.width, min_list_width);
  // The left margin is applied last, so in a window too narrow for the list the left edge stays in
  // view and the right one runs out.
  o.left = std::max(std::min(a.x, W - o.min_width - window_margin), window_margin);
  const double room_below = H - (a.y + a.height) - gap - window_margin;
  const double room_above = a.y - gap - window_margin;
  // Below is preferred as long as it offers the full 320 px: with 330 below and 500 above, the
  // list still opens below.
  o.above = room_below < std::min(room_above, max_list_height) && room_above > room_below;
  // A list above is held by its bottom edge, so a short one still sits next to its button. For a
  // dropdown at y 700 in a window 800 high, that edge is 104 from the bottom.
  o.edge = o.above ? (H - a.y) + gap : (a.y + a.height) + gap;
  o.max_height = std::max(std::min(o.above ? room_above : room_below, max_list_height), min_list_height);
  return o;
}

// The opposite edge is set to auto so that a single edge holds the list and its height follows its
// content up to the maximum.
std::string list_style(const OpenDropdown& o) {
  const std::string vertical = o.above ? fmt::format("top: auto; bottom: {}px;", shortest(o.edge))
                                       : fmt::format("top: {}px; bottom: auto;", shortest(o.edge));
  return fmt::format("left: {}px; {} min-width: {}px; max-height: {}px;", shortest(o.left), vertical,
                     shortest(o.min_width), shortest(o.max_height));
}

vdom::Node dropdown(const dropdownProps& p) {
  // Without the signal in context the button is still drawn, but a click on it does nothing.
  auto open = vdom::try_use_context<OpenDropdownSignal>();
  auto anchor = vdom::use_signal<Element>(nullptr);
  // One identity for the dropdown's life: the open list recognises its dropdown by it.
  auto onchange = vdom::use_callback<void(Choice)>([cb = p.onchange](Choice c) { cb(std::move(c)); });
  // A dropdown removed while its list is open takes the list with it, since the choice would have
  // nobody to go to. A list opened by another dropdown stays.
  vdom::use_drop([open, onchange] {
    if (open && open->peek() && open->peek()->onchange == onchange) open->set(std::nullopt);
  });
  // Only this dropdown renders again when its own list opens or closes.
  auto expanded = vdom::use_memo([open, onchange]() -> bool {
    if (!open) return false;
    const auto& list = open->read();
    return list && list->onchange == onchange;
  });

  std::string chosen;
  // A value that matches no option leaves this empty, and the button then shows the given label or
  // an empty box.
  if (auto it = std::ranges::find(p.options, p.value, &Choice::first); it != p.options.end())
    chosen = it->second;
  const std::string text = p.label.value_or(chosen);
  // Screen readers read the row's label with the choice, as the list names it: a label shown
  // instead may be dressed for the eye only.
  const std::string said = spoken(chosen.empty() ? text : chosen);
  const auto row = field_label();
  // In a row "Mode" with "Normal" chosen this reads "Mode: Normal". With nothing to say it is the
  // row alone, and outside a row it is empty, so the button's own label serves.
  const std::string name = !row ? std::string() : said.empty() ? *row : *row + ": " + said;
  auto toggle = [open, anchor, onchange, options = p.options, value = p.value,
                 list_name = row.value_or(said)](vdom::Event& e) {
    if (!open) return;
    // Any open list is closed first, even another dropdown's; it takes a further click to open
    // this one.
    if (open->peek()) {
      open->set(std::nullopt);
      return;
    }
    vdom::spawn(open_dropdown_list(options, value, onchange, anchor.peek(), e.target(), list_name, *open));
  };
  // The container is what gets measured, not the button within it, so the list is at least as wide
  // as the whole control.
  return vdom::el(
      "div",
      {vdom::attr("class", std::string("dropdown-container dropdown no-min-width ") + (p.fill ? "fill" : "")),
       vdom::on("mounted", [anchor](vdom::Event& e) { anchor.set(e.mounted()); })},
      {vdom::component(button::default_button, button::default_buttonProps::builder()
                                                   .label(text)
                                                   .keep_label(true)
                                                   .name(name)
                                                   .onclick(toggle)
                                                   .expanded(expanded())
                                                   .popup("listbox")
                                                   .build())});
}

vdom::Node global_dropdown() {
  auto open = vdom::use_context<OpenDropdownSignal>();
  // Every drop-down button of the window shares one key listener, installed once per page.
  auto keys_page = vdom::use_hook<std::shared_ptr<std::optional<std::uint32_t>>>(
      [] { return std::make_shared<std::optional<std::uint32_t>>(); });
  const bool in_window = vdom::find_context<std::shared_ptr<vexa_desktop::desktop_context::DesktopService>>();
  if (const std::uint32_t page = in_window ? vexa_desktop::desktop_context::use_page_generation() : 0;
      *keys_page != page) {
    *keys_page = page;
    run_script(std::string(dropdown_button_keys_js));
  }
  const auto& list = open.read();
  if (!list) return vdom::placeholder();
  std::vector<vdom::Node> items;
  for (const auto& choice : list->options) {
    const bool current = choice.first == list->value;
    const std::string said = spoken(choice.second);
    items.push_back(vdom::el(
        "div",
        {vdom::attr("class", current ? "dropdown-link dropdown-current" : "dropdown-link"),
         vdom::attr("role", "option"), vdom::attr("aria-selected", current ? "true" : "false"),
         vdom::attr("aria-label", said != choice.second ? std::optional(said) : std::nullopt),
         vdom::attr("tabindex", "-1"),
         vdom::on("click",
                  [open, onchange = list->onchange, choice](vdom::Event&) {
                    // The list closes before the callback runs, so whatever the callback does
                    // finds no list open. The handler keeps its own copies of the callback and the
                    // choice, because the list they came from is gone by then.
                    open.set(std::nullopt);
                    onchange(choice);
                  })},
        {vdom::el("div", {vdom::attr("class", "label nowrap-elipsis")}, {vdom::text(choice.second)})}));
  }
  // Overlay and list are siblings, so a click inside the list does not bubble to the overlay's
  // closing handler.
  return vdom::fragment(
      {vdom::el("div", {vdom::attr("class", "dropdown-overlay dropdown-global-overlay"),
                        vdom::on("click", [open](vdom::Event&) { open.set(std::nullopt); })}),
       vdom::el("div",
                {vdom::attr("class", "dropdown-content dropdown-global"), vdom::attr("role", "listbox"),
                 vdom::attr("aria-label", list->name.empty() ? std::nullopt : std::optional(list->name)),
                 vdom::attr("style", list_style(*list)),
                 // Opened by a click or a key, the list takes the keyboard.
                 vdom::on("mounted",
                          [opener = list->opener](vdom::Event&) {
                            run_script(
                                popup_keys_script(".dropdown-global", ".dropdown-global-overlay", opener));
                          })},
                std::move(items))});
}

void close_open_dropdown() {
  auto open = vdom::try_use_context<OpenDropdownSignal>();
  if (open && open->peek()) open->set(std::nullopt);
}

}  // namespace shared_ui::components::dropdown
