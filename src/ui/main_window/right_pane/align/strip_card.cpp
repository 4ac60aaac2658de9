/*
 * Draws the card of one source's strip and turns each control into an edit of that strip. The
 * controls show the copy in the props, but a handler reads the strip again from the design, alters
 * it and passes the whole of it to on_change, so the card keeps no state. The range rules for
 * delay and filter corners sit in small functions of their own, apart from the drawing. Align only
 * reports the source's name and edits nothing here.
 */
#include "src/ui/main_window/right_pane/align/strip_card.hpp"

#include <cmath>

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/dropdown.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/design_views/filter_choices.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
namespace dd = shared_ui::components::dropdown;
using engine::design::Source;

// Also the corner that stands in for a value that is not a number.
constexpr double LOWEST_CORNER_HZ = 10;
constexpr double GAIN_STEP_DB = 0.5, DELAY_STEP_MS = 0.1, CORNER_STEP_HZ = 10;

// A handler's edit applied to the strip as the design holds it now, then handed on whole.
template <class F>
void change(const StripCardProps& p, F&& edit) {
  // Starting from p.strip would be wrong here: it dates from the last render, so of two quick
  // edits the second would undo the first.
  Source strip = strip_in(p.design.peek(), p.name);
  edit(strip);
  p.on_change(std::move(strip));
}

// One builder serves both filters, and is_lp picks the captions, the choices and the field of the
// strip.
vdom::Node filter_controls(const StripCardProps& p, bool is_lp) {
  const auto& filter = is_lp ? p.strip.lp : p.strip.hp;
  // Returns a reference into the strip it is given, so the handlers alter the strip that change
  // has just read and not the filter drawn above.
  const auto pick = [is_lp](Source& s) -> engine::design::Filter& { return is_lp ? s.lp : s.hp; };
  const char* kind = is_lp ? "LP" : "HP";
  return vdom::el(
      "div", {vdom::attr("class", "row xover")},
      {vdom::component(btn::default_button,
                       btn::default_buttonProps::builder()
                           .label(kind)
                           .name(fmt::format("{} {}", p.name, kind))
                           .pressed(filter.on)
                           .hint(is_lp ? "Lowpass on or off" : "Highpass on or off")
                           .onclick([p, pick](vdom::Event&) { change(p, [&](Source& s) { pick(s).on = !pick(s).on; }); })
                           .build()),
       vdom::el("div", {vdom::attr("class", "controls")},
                {named_field(fmt::format("{} {}", p.name, kind),
                             vdom::component(dd::dropdown,
                                             dd::dropdownProps::builder()
                                                 .options(filter_options(is_lp))
                                                 .fill(true)
                                                 .value(filter_value(filter))
                                                 .onchange([p, pick](dd::Choice c) {
                                                   change(p, [&](Source& s) { choose_filter(pick(s), c.first); });
                                                 })
                                                 .build())),
                 named_field(fmt::format("{} {} Hz", p.name, kind),
                             stepper(filter.hz, CORNER_STEP_HZ, 1, !filter.on, [p, pick](double v) {
                               change(p, [&](Source& s) { set_filter_corner(pick(s), v); });
                             })),
                 vdom::el("span", {vdom::attr("class", "unit"), vdom::span_role()}, {vdom::text("Hz")})})});
}

}  // namespace

// Fields are copied one at a time from a new strip so that the name and the EQ bands survive. A
// field added to Source keeps its value through a reset unless it gets a line here.
void reset_strip(Source& strip) {
  const Source fresh = Source::make(strip.name);
  strip.gain_db = fresh.gain_db;
  strip.delay_ms = fresh.delay_ms;
  strip.invert = fresh.invert;
  strip.hp = fresh.hp;
  strip.lp = fresh.lp;
}

// Negative delays are held at 0, so -0.3 gives 0. NaN needs its own test because std::max(NaN,
// 0.0) returns its first argument, the NaN.
void set_strip_delay(Source& strip, double ms) { strip.delay_ms = std::isnan(ms) ? 0.0f : static_cast<float>(std::max(ms, 0.0)); }

// Corners below 10 Hz are raised to it: 4 gives 10, 80 stays 80. NaN is tested apart because
// std::max would let it through, as with the delay.
void set_filter_corner(engine::design::Filter& filter, double hz) {
  filter.hz = std::isnan(hz) ? static_cast<float>(LOWEST_CORNER_HZ) : static_cast<float>(std::max(hz, LOWEST_CORNER_HZ));
}

// Handlers capture p by value, since the reference ends with this render while a click comes
// later. The copy supplies the name, the design and the callbacks; the strip in it is only for
// drawing, apart from the toggles and steppers built from it here.
vdom::Node strip_card(const StripCardProps& p) {
  return vdom::el(
      "div", card_props("kv-card", p.name),
      {
          card_header(p.name, {labelled_button(ButtonType::Flat, "Align",
                                               "Level and delay this source against another; try the "
                                               "candidates, then keep or cancel",
                                               !p.can_align, [p](vdom::Event&) { p.on_align(p.name); }),
                               labelled_button(ButtonType::Flat, "Reset",
                                               "Gain, delay, polarity and crossover back to defaults; "
                                               "EQ bands stay",
                                               false, [p](vdom::Event&) { change(p, reset_strip); })}),
          // Every source has a strip card: its fields' names say whose they are.
          plain_row("Gain dB", named_field(p.name + " Gain dB",
                                           stepper(p.strip.gain_db, GAIN_STEP_DB, 1, false, [p](double v) {
                                             change(p, [&](Source& s) { s.gain_db = static_cast<float>(v); });
                                           }))),
          plain_row("Delay ms",
                    named_field(p.name + " Delay ms",
                                stepper(p.strip.delay_ms, DELAY_STEP_MS, 1, false,
                                        [p](double v) { change(p, [&](Source& s) { set_strip_delay(s, v); }); }))),
          plain_row("Polarity",
                    named_field(p.name + " Polarity", vdom::el("div", {vdom::attr("class", "controls")},
                             {vdom::component(btn::default_button,
                                              btn::default_buttonProps::builder()
                                                  .label(p.strip.invert ? "Inverted" : "Normal")
                                                  .pressed(p.strip.invert)
                                                  .fill(true)
                                                  .hint("Flip this source's polarity")
                                                  .onclick([p](vdom::Event&) { change(p, [](Source& s) { s.invert = !s.invert; }); })
                                                  .build())}))),
          filter_controls(p, false),
          filter_controls(p, true),
      });
}

}  // namespace ui::main_window
