/*
 * Renders a button as one element with three child slots: icon, label and chevron. Small functions
 * without state turn the props into class words and ARIA values, which default_button puts on the
 * element. Its listeners share a tooltip store, a hovered flag and the mounted element: mounting
 * records the element, a mouse entering starts the tooltip for it, and leaving hides it. Presses,
 * clicks and blur go on to the caller's callbacks.
 */
#include "shared-ui/src/components/button.hpp"

#include <fmt/format.h>

#include "shared-ui/src/components/field_label.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "shared-ui/src/icons.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::button {

namespace {

using tooltip::TooltipState;

// Without a default case, compilers can warn when a new type has no word here.
const char* type_word(ButtonType t) {
  switch (t) {
    case ButtonType::Flat:
      return "flat";
    case ButtonType::FlatMini:
      return "flat mini";
    case ButtonType::Plain:
      break;
  }
  return "";
}

// The placeholder fills the slot when there is no icon, so the button has three children either
// way.
vdom::Node icon_image(const shared_ui::Asset* icon) {
  if (!icon) return vdom::placeholder();
  return vdom::el("img", {vdom::attr("draggable", "false"), vdom::attr("src", icon->url())});
}

}  // namespace

// Parts that do not apply leave only extra spaces, which a class attribute ignores.
std::string button_class(const default_buttonProps& p) {
  return fmt::format("button horizontal {} {} {} {} {}", p.toggled ? "toggled" : "", type_word(p.button_type),
                     p.hint.empty() ? "" : "hint", p.fill ? "fill" : "", p.class_);
}

// An explicit name wins. Otherwise the label, or the hint when there is no label, follows the
// row's: row "Delay" and label "Reset" give "Delay: Reset". Nullopt leaves the naming to the
// visible label, if there is one.
std::optional<std::string> accessible_name(const default_buttonProps& p,
                                           const std::optional<std::string>& row) {
  if (!p.name.empty()) return p.name;
  const std::string& own = p.label.empty() ? p.hint : p.label;
  // A button that repeats its row's label ("Fit" in the Fit card) says it once.
  if (row && !own.empty() && *row != own) return *row + ": " + own;
  if (p.label.empty() && !p.hint.empty()) return p.hint;
  return std::nullopt;
}

// Nullopt differs from "false": aria-pressed, even when false, presents the button as a toggle.
std::optional<std::string> pressed_state(const default_buttonProps& p) {
  if (!p.two_state) return std::nullopt;
  return p.toggled ? "true" : "false";
}

std::optional<std::string> expanded_state(const default_buttonProps& p) {
  if (!p.expanded) return std::nullopt;
  return *p.expanded ? "true" : "false";
}

std::optional<std::string> popup_kind(const default_buttonProps& p) {
  if (p.popup.empty()) return std::nullopt;
  return p.popup;
}

// Values other than 1 and 2, 0 included, centre the text.
std::string label_class(std::uint8_t align) {
  const char* word = align == 1 ? "text-left" : align == 2 ? "text-right" : "text-center";
  return fmt::format("label no-min-width nowrap-elipsis fill {}", word);
}

vdom::Node default_button(const default_buttonProps& p) {
  auto store = tooltip::use_tooltip_store();
  auto button_element = vdom::use_signal<tooltip::Element>(nullptr);
  auto hovered = tooltip::use_hovered(store);

  vdom::Node label =
      p.label.empty() && !p.keep_label
          ? vdom::placeholder()
          : vdom::el("div", {vdom::attr("class", label_class(p.align))}, {vdom::text(p.label)});
  vdom::Node chevron =
      p.keep_label ? vdom::el("img", {vdom::attr("draggable", "false"), vdom::attr("class", "padding-right"),
                                      vdom::attr("src", shared_ui::icons::DOWN.url())})
                   : vdom::placeholder();
  // The hint becomes a title only when there is no tooltip store, or the browser's own tooltip
  // would appear beside the drawn one. The listeners copy the hint and callbacks because they run
  // after this call has returned.
  return vdom::el("button",
                  {vdom::attr("class", button_class(p)), vdom::attr("disabled", p.disabled),
                   vdom::attr("title", store ? std::string() : p.hint),
                   vdom::attr("aria-label", accessible_name(p, field_label())),
                   vdom::attr("aria-pressed", pressed_state(p)),
                   vdom::attr("aria-expanded", expanded_state(p)), vdom::attr("aria-haspopup", popup_kind(p)),
                   vdom::on("mounted",
                            [store, button_element](vdom::Event& e) {
                              if (store) button_element.set(e.mounted());
                            }),
                   vdom::on("pointerenter",
                            [store, button_element, hovered, hint = p.hint](vdom::Event& e) {
                              // Touch and pen also raise pointerenter, but only a mouse can rest
                              // over the button.
                              if (e.pointer().pointerType != "mouse") return;
                              hovered.set(true);
                              vdom::spawn(TooltipState::show(store, hint, button_element.peek()));
                            }),
                   vdom::on("mouseleave",
                            [store, hovered](vdom::Event&) {
                              hovered.set(false);
                              TooltipState::hide(store);
                            }),
                   vdom::on("mousedown",
                            [cb = p.onmousedown](vdom::Event& e) {
                              if (e.mouse().button == 0) cb(e);
                            }),
                   vdom::on("click",
                            [cb = p.onclick](vdom::Event& e) {
                              // Stopped before the callback runs, so a click here does not also
                              // count as one on an enclosing element.
                              e.stop_propagation();
                              cb(e);
                            }),
                   vdom::on("blur",
                            [cb = p.onblur](vdom::Event& e) {
                              e.stop_propagation();
                              cb(e);
                            })},
                  {icon_image(p.icon), std::move(label), std::move(chevron)});
}

}  // namespace shared_ui::components::button
