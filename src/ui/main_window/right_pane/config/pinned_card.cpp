/*
 * Builds the display card in two steps: use_pinned_card gathers values and callbacks from the
 * cells into props, and pinned_card turns those props into rows. Each callback goes back to a
 * setter on the cells, so the card keeps no state of its own and a change shows once new props are
 * built. The live snapshot travels as a signal and is read while drawing, which keeps frame data
 * out of the props.
 */
#include "src/ui/main_window/right_pane/config/pinned_card.hpp"

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/number_text.hpp"
#include "shared-ui/src/icons.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/config/display_settings.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {
namespace btn = shared_ui::components::button;
constexpr std::string_view REFLECTIONS_HINT =
    "The blue band over reflection-shaped stretches and the line with the arrivals out";
constexpr std::string_view LOCK_HINT = "Lock the level the traces are drawn at (L)";
// One step moves the offset by half a decibel, from 1.0 to 1.5 for example, which the stepper's
// single decimal can show.
constexpr double OFFSET_STEP_DB = 0.5;
}  // namespace

// The callbacks hold references to the cells, not copies, so both sets of cells must outlive the
// props made here. A choice arrives as a pair, and the setters get its first part, the option's
// value as text.
PinnedCardProps use_pinned_card(const SharedCells& shared_cells, const ViewCells& view_cells) {
  // The initialisers run from top to bottom, so the use_callback hooks are called in the same
  // order on every render. Putting one of them behind a condition would break that order.
  return PinnedCardProps{
      .smoothing = shared_cells.prefs.get(&engine::settings::Settings::smoothing),
      .show_reflect = shared_cells.prefs.get(&engine::settings::Settings::show_reflect),
      .cycles = shared_cells.engine.settings.get(&engine::settings::EngineSettings::cycles),
      .settings_rate = shared_cells.engine.settings.get(&engine::settings::EngineSettings::sample_rate),
      .live = view_cells.live,
      .level_lock = view_cells.level_lock(),
      .on_smoothing = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_smoothing(shared_cells, c.first); }),
      .on_cycles = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_cycles(shared_cells, c.first); }),
      .on_reflections = vdom::use_callback<void(vdom::Event&)>(
          [&shared_cells](vdom::Event&) { toggle_reflections(shared_cells); }),
      .on_lock = vdom::use_callback<void(vdom::Event&)>(
          [&view_cells](vdom::Event&) { toggle_level_lock(view_cells); }),
      .on_offset =
          vdom::use_callback<void(double)>([&view_cells](double v) { set_level_offset(view_cells, v); }),
  };
}

// The selected value of a dropdown is passed as text and has to be spelled as the options spell
// it: an integer smoothing of 12 becomes "12", while the float cycles go through shortest. Without
// a level lock there is no offset to show, so the stepper gets 0.0 and a true flag; with one it
// shows the lock's second value, and the lock button is drawn pressed.
vdom::Node pinned_card(const PinnedCardProps& p) {
  // Read here for the Cycles list, whose options depend on the live sample rate and frame as well
  // as on the configured rate.
  const auto& live = p.live();
  // No header shows its title; screen readers still read it as a group named by it, as every card.
  return vdom::el("div", card_props("kv-card pinned", "Display"),
                  {
                      card_row("Smoothing", dropdown(smoothing_options(), std::to_string(p.smoothing), p.on_smoothing)),
                      card_controls_row("Reflections", {vdom::component(btn::default_button,
                                                                        btn::default_buttonProps::builder()
                                                                            .label(p.show_reflect ? "On" : "Off")
                                                                            .pressed(p.show_reflect)
                                                                            .fill(true)
                                                                            .hint(REFLECTIONS_HINT)
                                                                            .onclick(p.on_reflections)
                                                                            .build())}),
                      card_row("Cycles", dropdown(cycles_options(live.sample_rate, live.frame, p.settings_rate), shared_ui::components::shortest(p.cycles),
                                                  p.on_cycles)),
                      card_controls_row(
                          "Offset dB",
                          {stepper(p.level_lock ? p.level_lock->second : 0.0, OFFSET_STEP_DB, 1, !p.level_lock,
                                   p.on_offset),
                           vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                                    .button_type(btn::ButtonType::Flat)
                                                                    .icon(shared_ui::icons::LOCK)
                                                                    .pressed(p.level_lock.has_value())
                                                                    .hint(LOCK_HINT)
                                                                    .onclick(p.on_lock)
                                                                    .build())}),
                  });
}

}  // namespace ui::main_window
