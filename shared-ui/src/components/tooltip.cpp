#include "shared-ui/src/components/tooltip.hpp"

#include <fmt/format.h>

#include "shared-ui/src/components/number_text.hpp"
#include "shared-ui/src/components/page_script.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::tooltip {

std::atomic<std::uint64_t> GENERATION{0};

namespace {

// The text's width on one line, measured unwrapped: the style sheet's largest width then wraps
// a long hint, and a short one never wraps against the window's edge.
constexpr const char* fix_width_script =
    "const el = document.querySelector('.tooltip'); el.style.width = ''; el.style.whiteSpace = 'nowrap'; "
    "const r = document.createRange(); r.selectNodeContents(el); "
    "el.style.width = Math.ceil(r.getBoundingClientRect().width) + 'px'; el.style.whiteSpace = ''; "
    "vexa.send(el.style.width);";
constexpr const char* window_height_script = "vexa.send(window.innerHeight)";

vdom::Task<void> write_when_placed(TooltipStore tooltip, std::string text, Element element,
                                   std::uint64_t generation) {
  auto rect = co_await element->get_client_rect();
  if (!rect || GENERATION.load() != generation) co_return;
  tooltip.write([&](TooltipState& s) {
    const auto x = static_cast<float>(rect->x), y = static_cast<float>(rect->y);
    const auto w = static_cast<float>(rect->width), h = static_cast<float>(rect->height);
    s.center_x = w * 0.5f + x;
    s.top_y = y;
    s.bottom_y = y + h;
    s.visible = true;
    s.text = std::move(text);
  });
}

vdom::Task<void> nothing() { co_return; }

// Places the tooltip for one shown state. It writes only while that state is still the
// newest show, so a late answer for an earlier hover never moves a newer tooltip.
vdom::Task<void> place_tooltip(vdom::Signal<Element> tooltip_element, vdom::Signal<std::string> tooltip_width,
                               vdom::Signal<std::string> tooltip_left, vdom::Signal<std::string> tooltip_top,
                               float center_x, float top_y, float bottom_y, std::uint64_t generation) {
  auto doc = vdom::document();
  if (!doc) co_return;
  // The element's style is rendered as one text, which would drop the width the script
  // set; the script sends it back so that every render keeps it.
  auto width = co_await doc->eval(fix_width_script)->recv();
  if (GENERATION.load() != generation) co_return;
  if (width && width->is_string()) tooltip_width.set(width->get<std::string>());
  Element el = tooltip_element.peek();
  if (!el) co_return;
  auto rect = co_await el->get_client_rect();
  if (!rect || GENERATION.load() != generation) co_return;
  const auto w = static_cast<float>(rect->width), h = static_cast<float>(rect->height);
  tooltip_left.set(fmt::format("clamp(var(--padding), {}px, calc(100vw - {}px - var(--padding)))",
                               shortest(center_x - w * 0.5f), shortest(w)));
  double window_height = fallback_window_height;
  auto height = co_await doc->eval(window_height_script)->recv();
  if (height && height->is_number()) window_height = height->get<double>();
  if (GENERATION.load() != generation) co_return;
  if (bottom_y + below_room + h <= static_cast<float>(window_height))
    tooltip_top.set(fmt::format("calc({}px + var(--padding))", shortest(bottom_y)));
  else
    tooltip_top.set(fmt::format("calc({}px - var(--padding) - {}px)", shortest(top_y), shortest(h)));
}

}  // namespace

vdom::Task<void> TooltipState::show(std::optional<TooltipStore> tooltip, std::string text, Element element) {
  if (!element || !tooltip || text.empty()) return nothing();
  const std::uint64_t generation = GENERATION.fetch_add(1) + 1;
  return write_when_placed(*tooltip, std::move(text), std::move(element), generation);
}

void TooltipState::hide(const std::optional<TooltipStore>& tooltip) {
  GENERATION.fetch_add(1);
  if (tooltip) tooltip->set(&TooltipState::visible, false);
}

std::optional<TooltipStore> use_tooltip_store() { return vdom::try_use_context<TooltipStore>(); }

vdom::Node global_tooltip() {
  auto store = vdom::use_context<TooltipStore>();
  auto tooltip_element = vdom::use_signal<Element>(nullptr);
  auto tooltip_width = vdom::use_signal<std::string>("");
  auto tooltip_left = vdom::use_signal<std::string>("0px");
  auto tooltip_top = vdom::use_signal<std::string>("0px");
  // Placement measures the page, so it runs on what the page shows: an effect of a value set
  // while rendering runs once the page has applied that render, text included.
  const TooltipState now =
      store.get(&TooltipState::visible)
          ? TooltipState{true, store.get(&TooltipState::text), store.get(&TooltipState::center_x),
                         store.get(&TooltipState::top_y), store.get(&TooltipState::bottom_y)}
          : TooltipState{};
  auto rendered = vdom::use_signal(TooltipState{});
  if (!(rendered.peek() == now)) rendered.set(now);
  vdom::use_effect([=] {
    const TooltipState& shown = rendered();
    if (!shown.visible) return;
    vdom::spawn(place_tooltip(tooltip_element, tooltip_width, tooltip_left, tooltip_top, shown.center_x,
                              shown.top_y, shown.bottom_y, GENERATION.load()));
  });
  const bool visible = now.visible;
  // The framework sets whole style texts, so the style properties share one attribute.
  return vdom::el(
      "div",
      {vdom::attr("class", "tooltip"),
       // Hidden, it keeps its last text: out of the accessibility tree until shown again.
       vdom::attr("aria-hidden", !visible),
       vdom::on("mounted",
                [tooltip_element](vdom::Event& e) {
                  tooltip_element.set(e.mounted());
                  run_script(std::string(hint_keys_js));
                }),
       vdom::on("cancel", [store](vdom::Event&) { TooltipState::hide(store); }),
       vdom::attr("style", fmt::format("left: {}; top: {}; {}opacity: {};", tooltip_left(), tooltip_top(),
                                       tooltip_width().empty() ? "" : "width: " + tooltip_width() + "; ",
                                       visible ? "1" : "0"))},
      {vdom::text(store.get(&TooltipState::text))});
}

vdom::Signal<bool> use_hovered(const std::optional<TooltipStore>& store) {
  auto hovered = vdom::use_signal(false);
  vdom::use_drop([store, hovered] {
    if (hovered.peek()) TooltipState::hide(store);
  });
  return hovered;
}

vdom::Node hint_span(const hint_spanProps& props) {
  auto store = use_tooltip_store();
  auto span_element = vdom::use_signal<Element>(nullptr);
  auto hovered = use_hovered(store);
  return vdom::el("span",
                  {vdom::attr("class", props.class_), vdom::span_role(),
                   vdom::on("mounted", [span_element](vdom::Event& e) { span_element.set(e.mounted()); }),
                   vdom::on("pointerenter",
                            [store, span_element, hovered, text = props.text](vdom::Event& e) {
                              if (e.pointer().pointerType != "mouse") return;
                              hovered.set(true);
                              vdom::spawn(TooltipState::show(store, text, span_element.peek()));
                            }),
                   vdom::on("mouseleave",
                            [store, hovered](vdom::Event&) {
                              hovered.set(false);
                              TooltipState::hide(store);
                            })},
                  {vdom::text(props.text)});
}

}  // namespace shared_ui::components::tooltip
