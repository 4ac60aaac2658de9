/*
 * Connects the sound level controls to two stores: the engine's settings, which hold the meter's
 * parameters, and the preferences, which hold weighting, smoothing and the plotted range.
 * use_spl_card copies the current values into props and wraps one setter for each control;
 * spl_card draws the rows from them. The range is stored without the SPL offset and shown with it,
 * so a change of offset moves both range numbers on the card.
 */
#include "src/ui/main_window/right_pane/config/spl_card.hpp"

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/number_text.hpp"
#include "shared-ui/src/components/stepper.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/config/display_settings.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
using shared_ui::components::shortest;

constexpr std::string_view CALIBRATE_HINT = "With a 94 dB calibrator on the mic: set the offset so the meter reads 94 dB SPL";

// The value of the option in an enumeration's place (the tables follow the enumerations).
std::string text_of(const std::vector<Choice>& options, std::size_t index) { return options[index].first; }

}  // namespace

// The hooks run inside the two helpers below, in the order of the initialisers, which is the same
// on every render. A conditional call to a helper would upset that order.
SplCardProps use_spl_card(const SharedCells& shared_cells, const ViewCells& view_cells) {
  const auto& s = shared_cells.engine.settings.read();
  const auto& prefs = shared_cells.prefs.read();
  // Makes a dropdown callback from a setter. f is copied into the callback because the helper's
  // parameter is gone when the user chooses; shared_cells is held by reference and must live on.
  const auto choice = [&](auto f) {
    return vdom::use_callback<void(Choice)>([&shared_cells, f](Choice c) { f(shared_cells, c.first); });
  };
  // The same for steppers. The number is handed on as the stepper reports it, so for the two range
  // rows it is on the shown scale, with the offset in it.
  const auto number = [&](auto f) {
    return vdom::use_callback<void(double)>([&shared_cells, f](double v) { f(shared_cells, v); });
  };
  return SplCardProps{
      .weighting = prefs.weighting,
      .response = s.spl_response,
      .fft = s.spl_fft,
      .peak_decay = s.spl_peak_decay,
      .range_top_db = prefs.spl_range_top_db,
      .range_bottom_db = prefs.spl_range_bottom_db,
      .leq_short_secs = s.spl_leq_short_secs,
      .leq_long_secs = s.spl_leq_long_secs,
      .smoothing = prefs.spl_smoothing,
      .offset_db = s.spl_offset_db,
      .rate = s.spl_input.sample_rate,
      .meter = view_cells.meter,
      .on_weighting = choice(choose_weighting),
      .on_response = choice(choose_spl_response),
      .on_fft = choice(choose_spl_fft),
      .on_peak_decay = choice(choose_peak_decay),
      .on_leq_short = choice(choose_leq_short),
      .on_leq_long = choice(choose_leq_long),
      .on_smoothing = choice(choose_spl_smoothing),
      .on_range_top = number(set_range_top),
      .on_range_bottom = number(set_range_bottom),
      .on_offset = number(set_spl_offset),
      .on_calibrate = vdom::use_callback<void(vdom::Event&)>(
          [&shared_cells](vdom::Event&) { calibrate_to_94(shared_cells); }),
  };
}

// The range rows add the offset to the stored values: a stored top of -20 with an offset of 120 is
// shown as 100, and one step up makes it 105. The meter's signal is read here for the calibrate
// button, which is disabled while the meter is stopped or has counted no frames, since there is no
// reading to calibrate from.
vdom::Node spl_card(const SplCardProps& p) {
  // These two lists are kept because each is used twice: as the options, and by text_of to find
  // the selected value. text_of does not check its index, so each enumerator's number must lie
  // inside its list. An enumerator with number 1 selects the second option.
  const auto weightings = weighting_options();
  const auto responses = spl_response_options();
  return card(
      "kv-card wide", "SPL",
      {
          card_row("Weighting", dropdown(weightings, text_of(weightings, std::size_t(p.weighting)), p.on_weighting)),
          card_row("RTA response", dropdown(responses, text_of(responses, std::size_t(p.response)), p.on_response)),
          card_row("FFT", dropdown(fft_options(p.rate), std::to_string(p.fft), p.on_fft)),
          card_row("Peak decay", dropdown(peak_decay_options(), shortest(p.peak_decay), p.on_peak_decay)),
          stepper_row("Range top", double(p.range_top_db) + p.offset_db, 5, 1, p.on_range_top),
          stepper_row("Range bottom", double(p.range_bottom_db) + p.offset_db, 5, 1, p.on_range_bottom),
          card_row("LAeq short", dropdown(leq_options(), std::to_string(p.leq_short_secs), p.on_leq_short)),
          card_row("LAeq long", dropdown(leq_options(), std::to_string(p.leq_long_secs), p.on_leq_long)),
          card_row("Smoothing", dropdown(spl_smoothing_options(), std::to_string(p.smoothing), p.on_smoothing)),
          card_controls_row("SPL offset",
                            {stepper(p.offset_db, 0.1, 1, false, p.on_offset),
                             vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                                      .label(fmt::format("{} dB", shortest(CALIBRATOR_DB)))
                                                                      .hint(CALIBRATE_HINT)
                                                                      .disabled(!p.meter().running || p.meter().frames == 0)
                                                                      .onclick(p.on_calibrate)
                                                                      .build())}),
      });
}

}  // namespace ui::main_window
