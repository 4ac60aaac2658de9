/*
 * Builds the props of two cards and draws them. The use_ functions read the settings and bind each
 * control to a setter; the card functions turn the props into rows. Most values are copied at that
 * point, but the live snapshot is handed on as a signal and read only while the Measurement card
 * is drawn. The setters write to the engine or the preferences, not to the props, so a control
 * shows its new value after a later render.
 */
#include "src/ui/main_window/right_pane/config/measurement_card.hpp"

#include <fmt/format.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/number_text.hpp"
#include "src/engine/wire/delay_ms.hpp"
#include "src/ui/main_window/design/air_settings.hpp"
#include "src/ui/main_window/card_kit/card.hpp"
#include "src/ui/main_window/card_kit/card_controls.hpp"
#include "src/ui/main_window/right_pane/config/measure_settings.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

namespace btn = shared_ui::components::button;
using engine::settings::UiSize;

constexpr std::string_view AVERAGE_HINT =
    "Accumulate keeps only coherent bins over time; Rolling is a plain running average (A)";
constexpr std::string_view FIND_HINT = "Space also starts a delay search; its lock is applied once it has stood for 2 s";
constexpr std::string_view SAVE_STOPS_HINT = "Enter snapshots the trace and ends the run at once";

// The caller passes the state twice, as words in the label and as the pressed look, and must
// derive both from the same flag.
vdom::Node toggle(std::string label, bool on, std::string_view hint, const ClickCallback& onclick) {
  return vdom::component(btn::default_button, btn::default_buttonProps::builder()
                                                  .label(label)
                                                  .pressed(on)
                                                  .fill(true)
                                                  .hint(hint)
                                                  .onclick(onclick)
                                                  .build());
}

// Buttons made here act as a choice of one: the caller sets on by comparing the current size with
// the button's own.
vdom::Node size_button(const char* label, bool on, const ClickCallback& onclick) {
  return vdom::component(btn::default_button,
                         btn::default_buttonProps::builder().label(label).pressed(on).fill(true).onclick(onclick).build());
}

// A hook itself, since it calls use_callback, so it must run on each render in the same order. It
// takes a plain function pointer, which suits setters that need nothing but the shared cells.
ClickCallback use_click(const SharedCells& shared_cells, void (*f)(const SharedCells&)) {
  return vdom::use_callback<void(vdom::Event&)>([&shared_cells, f](vdom::Event&) { f(shared_cells); });
}

}  // namespace

float shown_delay_ms(const engine::wire::Snapshot& live, float delay_ms) {
  if (!live.running) return delay_ms;
  // The snapshot counts the delay in samples, so it is converted at the snapshot's own rate, not
  // the one in the settings: 480 samples at 48000 Hz are 10 ms.
  return engine::wire::samples_to_ms(live.delay_samples, live.sample_rate);
}

MeasurementCardProps use_measurement_card(const SharedCells& shared_cells, const ViewCells& view_cells) {
  const auto& s = shared_cells.engine.settings.read();
  // live is passed on without being read, because a read here would tie the whole window's render
  // to a value that changes every frame. on_accumulate writes the opposite of what this render
  // showed, so two clicks before the next render set the same mode, while the two use_click
  // toggles flip the stored value and a second click undoes the first.
  return MeasurementCardProps{
      .average_secs = s.average_secs,
      .coherence_threshold = s.coherence_threshold,
      .accumulate = s.accumulate,
      .find_on_start = s.find_on_start,
      .stop_on_capture = s.stop_on_capture,
      .delay_ms = s.delay_ms,
      .live = view_cells.live,
      .on_averaging = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_averaging(shared_cells, c.first); }),
      .on_gate =
          vdom::use_callback<void(Choice)>([&shared_cells](Choice c) { choose_gate(shared_cells, c.first); }),
      .on_accumulate = vdom::use_callback<void(vdom::Event&)>(
          [&shared_cells, shown = s.accumulate](vdom::Event&) { set_accumulate(shared_cells, !shown); }),
      .on_find_on_start = use_click(shared_cells, toggle_find_on_start),
      .on_stop_on_capture = use_click(shared_cells, toggle_stop_on_capture),
      .on_delay = vdom::use_callback<void(double)>([&shared_cells](double v) { set_delay(shared_cells, v); }),
  };
}

ReadoutCardProps use_readout_card(const SharedCells& shared_cells) {
  const auto& s = shared_cells.engine.settings.read();
  // Each call runs a hook, so the three calls below must stay unconditional. to is captured by
  // value because it is a parameter of this lambda and is gone once the lambda returns.
  const auto size = [&](UiSize to) {
    return vdom::use_callback<void(vdom::Event&)>(
        [&shared_cells, to](vdom::Event&) { set_ui_size(shared_cells, to); });
  };
  // Initializers in braces run from top to bottom, which fixes the order of the hooks inside them.
  // ui_size comes from the window's preferences, the other values from the engine settings.
  return ReadoutCardProps{
      .target = s.target,
      .bass_db = s.bass_db,
      .latency_ms = s.latency_ms,
      .temperature_c = s.temperature_c,
      .humidity_pct = s.humidity_pct,
      .ui_size = shared_cells.prefs.get(&engine::settings::Settings::ui_size),
      .on_target = vdom::use_callback<void(Choice)>(
          [&shared_cells](Choice c) { choose_target(shared_cells, c.first); }),
      .on_bass = vdom::use_callback<void(double)>([&shared_cells](double v) { set_bass(shared_cells, v); }),
      .on_latency =
          vdom::use_callback<void(double)>([&shared_cells](double v) { set_latency(shared_cells, v); }),
      .on_temperature = vdom::use_callback<void(double)>(
          [&shared_cells](double v) { set_air_temperature(shared_cells, v); }),
      .on_humidity =
          vdom::use_callback<void(double)>([&shared_cells](double v) { set_air_humidity(shared_cells, v); }),
      .on_tiny = size(UiSize::Tiny),
      .on_small = size(UiSize::Small),
      .on_normal = size(UiSize::Normal),
  };
}

// The current value of a dropdown must be spelled as in its option list: a threshold of 0.7f is
// formatted as "0.7" to match the gate of that name. The call p.live() reads the signal, so it is
// this card that follows the running delay.
vdom::Node measurement_card(const MeasurementCardProps& p) {
  return card("kv-card", "Measurement",
              {
                  card_row("Averaging", dropdown(averaging_options(), shared_ui::components::shortest(p.average_secs),
                                                 p.on_averaging)),
                  card_row("Gate", dropdown(gate_options(), fmt::format("{:.1f}", p.coherence_threshold), p.on_gate)),
                  card_controls_row("Average", {toggle(p.accumulate ? "Accumulate" : "Rolling", p.accumulate,
                                                       AVERAGE_HINT, p.on_accumulate)}),
                  card_controls_row("Find on start", {toggle(p.find_on_start ? "On" : "Off", p.find_on_start,
                                                             FIND_HINT, p.on_find_on_start)}),
                  card_controls_row("Save stops", {toggle(p.stop_on_capture ? "On" : "Off", p.stop_on_capture,
                                                          SAVE_STOPS_HINT, p.on_stop_on_capture)}),
                  stepper_row("Delay ms", shown_delay_ms(p.live(), p.delay_ms), 0.1, 1, p.on_delay),
              });
}

vdom::Node readout_card(const ReadoutCardProps& p) {
  // Collected in a vector, not a fixed list, because the bass row is not always there.
  std::vector<vdom::Node> rows;
  rows.push_back(card_row("Target", dropdown(target_options(), target_text(p.target), p.on_target)));
  // An empty target compares unequal to the curve, so "Off" needs no separate test. Hiding the row
  // does not reset bass_db: choose_target changes the target alone, and the old bass is back when
  // Live PA is picked again.
  if (p.target == engine::eqfit::Curve::LivePa) rows.push_back(stepper_row("Bass dB", p.bass_db, 1, 1, p.on_bass));
  rows.push_back(stepper_row("Latency ms", p.latency_ms, 0.1, 1, p.on_latency));
  rows.push_back(stepper_row("Air °C", p.temperature_c, 1, 1, p.on_temperature));
  rows.push_back(stepper_row("Air %RH", p.humidity_pct, 5, 0, p.on_humidity));
  // All three compare with the same ui_size, so no two are pressed at once.
  rows.push_back(card_controls_row("UI size", {size_button("Tiny", p.ui_size == UiSize::Tiny, p.on_tiny),
                                               size_button("Small", p.ui_size == UiSize::Small, p.on_small),
                                               size_button("Normal", p.ui_size == UiSize::Normal, p.on_normal)}));
  return card("kv-card", "Readout", std::move(rows));
}

}  // namespace ui::main_window
