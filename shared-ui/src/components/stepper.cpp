#include "shared-ui/src/components/stepper.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/field_label.hpp"
#include "shared-ui/src/components/number_parse.hpp"
#include "shared-ui/src/components/number_text.hpp"
#include "shared-ui/src/components/page_script.hpp"
#include "shared-ui/src/icons.hpp"
#include "shell/script_literal.hpp"
#include "vdom/document.hpp"
#include "vdom/event.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace shared_ui::components::stepper {

std::atomic<std::uint64_t> stepper_counter{0};

namespace {

using vexa_desktop::script_string;

// The arrows' names for screen readers, which their icons show; in a labelled row the row's label
// comes first, so that each arrow says which number it steps. A disabled stepper's arrows are
// disabled with its field: Tab passes them by and screen readers read them as such.
constexpr const char* DECREASE = "Decrease";
constexpr const char* INCREASE = "Increase";

std::string arrow_name(const std::optional<std::string>& row, const char* arrow) {
  return row ? fmt::format("{}: {}", *row, arrow) : std::string(arrow);
}

// One edit of the field: what was typed since the last commit, and the number the edit last
// reported. Chromium follows an Enter with a change event carrying the same text, so a
// commit equal to the last one of the same edit is not reported again.
struct Edit {
  std::optional<std::string> pending;
  std::optional<double> committed;
};
using EditCell = std::shared_ptr<Edit>;

// Commits a typed text when it is a finite number the edit has not reported yet.
void commit(Edit& edit, const std::optional<std::string>& text, const vdom::Callback<void(double)>& onchange) {
  if (!text) return;
  const auto v = parse_decimal(*text);
  if (!v || v == edit.committed) return;
  edit.committed = *v;
  onchange(*v);
}

// Steps only from and to a finite number.
void step_by(const default_stepperProps& p, double delta) {
  if (p.disabled) return;
  const double next = p.value + delta;
  if (std::isfinite(p.value) && std::isfinite(next)) p.onchange(next);
}

}  // namespace

std::string value_text(double value, std::uint16_t decimals, bool disabled) {
  if (disabled) return {};
  std::string text = fixed(value, decimals);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

vdom::Node default_stepper(const default_stepperProps& p) {
  const std::string shown = value_text(p.value, p.decimals, p.disabled);
  const std::string& input_id = vdom::use_hook<std::string>([] {
    return "stepper-input-" + std::to_string(stepper_counter.fetch_add(1, std::memory_order_relaxed));
  });
  auto last_text = vdom::use_signal(shown);
  EditCell edit = vdom::use_hook<EditCell>([] { return std::make_shared<Edit>(); });
  if (last_text.peek() != shown) last_text.set(shown);
  vdom::use_effect([id = input_id, last_text] {
    const std::string text = script_string(last_text());
    run_script(
        fmt::format("{{ const el = document.getElementById({}); if (el && el !== document.activeElement && "
                    "el.value !== {}) "
                    "el.value = {}; }}",
                    script_string(id), text, text));
  });

  const auto row = field_label();
  auto minus = [p](vdom::Event&) { step_by(p, -p.step); };
  auto plus = [p](vdom::Event&) { step_by(p, p.step); };
  return vdom::el(
      "div",
      {vdom::attr("class", fmt::format("horizontal stepper-wrapper {} {}", p.disabled ? "disabled" : "",
                                       p.fill ? "stepper-fill" : ""))},
      {vdom::el("div", {vdom::attr("class", "stepper-button-left")},
                {vdom::component(button::default_button, button::default_buttonProps::builder()
                                                             .button_type(button::ButtonType::Flat)
                                                             .icon(shared_ui::icons::MINUS)
                                                             .name(arrow_name(row, DECREASE))
                                                             .disabled(p.disabled)
                                                             .onclick(minus)
                                                             .build())}),
       vdom::el(
           "input", {vdom::attr("id", input_id), vdom::attr("class", "stepper"), vdom::attr("type", "number"),
                     vdom::attr("autocomplete", "off"), vdom::attr("disabled", p.disabled),
                     vdom::attr("initial_value", shown), vdom::attr("step", shortest(p.step)),
                     vdom::attr("aria-label", row),
                     vdom::on("input",
                              [edit](vdom::Event& e) {
                                // Typing starts a new edit: its number is reported even when
                                // it equals the one before.
                                *edit = {.pending = e.form().value, .committed = std::nullopt};
                              }),
                     vdom::on("change",
                              [edit, onchange = p.onchange](vdom::Event& e) {
                                edit->pending.reset();
                                commit(*edit, e.form().value, onchange);
                              }),
                     vdom::on("keydown",
                              [edit, onchange = p.onchange](vdom::Event& e) {
                                auto key = e.keyboard();
                                if (key.key != "Enter" || key.isComposing) return;
                                commit(*edit, std::exchange(edit->pending, std::nullopt), onchange);
                              }),
                     vdom::on("focusout",
                              [edit, onchange = p.onchange, id = input_id, shown](vdom::Event&) {
                                commit(*edit, std::exchange(edit->pending, std::nullopt), onchange);
                                run_script(fmt::format(
                                    "{{ const el = document.getElementById({}); if (el) el.value = {}; }}",
                                    script_string(id), script_string(shown)));
                              })}),
       vdom::el("div", {vdom::attr("class", "stepper-button-right")},
                {vdom::component(button::default_button, button::default_buttonProps::builder()
                                                             .button_type(button::ButtonType::Flat)
                                                             .icon(shared_ui::icons::PLUS)
                                                             .name(arrow_name(row, INCREASE))
                                                             .disabled(p.disabled)
                                                             .onclick(plus)
                                                             .build())})});
}

}  // namespace shared_ui::components::stepper
