/*
 * Supplies the option lists and setters behind the Measurement and Readout cards. Dropdown setters
 * turn an option's text into a number or curve, and stepper setters bring a number into range
 * before it is stored. Changes leave by three routes: most update the engine settings, the delay
 * goes out as a command, and the interface size is written to the window's preferences and saved.
 */
#include "src/ui/main_window/right_pane/config/measure_settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "src/ui/main_window/core/engine_field.hpp"


namespace ui::main_window {

namespace {

using engine::eqfit::Curve;
using engine::settings::EngineSettings;

constexpr const char* AVERAGING_SECS[] = {"1", "2", "3", "5", "10"};
// Written with one decimal because the card formats the current threshold that way to select its
// option; a gate such as "0.75" would never match.
constexpr const char* GATES[] = {"0.3", "0.4", "0.5", "0.7", "0.9"};
constexpr float MOST_DELAY_MS = 500;
constexpr float MOST_BASS_DB = 20;



}  // namespace

std::vector<Choice> averaging_options() {
  std::vector<Choice> options;
  for (const char* secs : AVERAGING_SECS) options.emplace_back(secs, fmt::format("{} s", secs));
  return options;
}

std::vector<Choice> gate_options() {
  std::vector<Choice> options;
  for (const char* gate : GATES) options.emplace_back(gate, gate);
  return options;
}

std::vector<Choice> target_options() { return {{"Off", "Off"}, {"Flat", "Flat"}, {"Live PA", "Live PA"}}; }

std::string target_text(const std::optional<Curve>& target) {
  if (!target) return "Off";
  // Whatever is not Flat reads as "Live PA", so a further curve needs a case here, in
  // target_options and in choose_target.
  return *target == Curve::Flat ? "Flat" : "Live PA";
}

void choose_averaging(const SharedCells& shared_cells, const std::string& value) {
  const float secs = parse_finite(value).value_or(3.0f);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.average_secs = secs; });
}

void choose_gate(const SharedCells& shared_cells, const std::string& value) {
  const float gate = parse_finite(value).value_or(0.7f);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.coherence_threshold = gate; });
}

void set_accumulate(const SharedCells& shared_cells, bool accumulate) {
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.accumulate = accumulate; });
}

void toggle_find_on_start(const SharedCells& shared_cells) {
  ui::link::update(shared_cells.engine.settings,
                   [](EngineSettings& s) { s.find_on_start = !s.find_on_start; });
}

void toggle_stop_on_capture(const SharedCells& shared_cells) {
  ui::link::update(shared_cells.engine.settings,
                   [](EngineSettings& s) { s.stop_on_capture = !s.stop_on_capture; });
}

void set_delay(const SharedCells& shared_cells, double ms) {
  // The settings are not written here, so the card's delay changes only once the engine answers.
  shared_cells.engine.send(proto::command::SetDelay{held(ms, 0, MOST_DELAY_MS)});
}

void choose_target(const SharedCells& shared_cells, const std::string& value) {
  // Starts empty, so "Off" needs no case of its own.
  std::optional<Curve> target;
  if (value == "Flat") target = Curve::Flat;
  if (value == "Live PA") target = Curve::LivePa;
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.target = target; });
}

void set_bass(const SharedCells& shared_cells, double db) {
  set_engine_float(shared_cells, &EngineSettings::bass_db, db, 0, MOST_BASS_DB);
}

void set_latency(const SharedCells& shared_cells, double ms) {
  // NaN is tested by itself because it compares false with 0. The cap at 1e30 keeps the value
  // within a float's range before the cast, so infinity becomes 1e30.
  const float held = std::isnan(ms) || ms < 0 ? 0.0f : static_cast<float>(std::min(ms, 1e30));
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) { s.latency_ms = held; });
}

void set_ui_size(const SharedCells& shared_cells, engine::settings::UiSize size) {
  shared_cells.prefs.write([&](engine::settings::Settings& s) {
    // Compared before ui_size is overwritten. Picking the size already in use keeps the pane
    // widths; a width of 0 stands for the default.
    if (s.ui_size != size) {
      s.left_width = 0;
      s.right_width = 0;
    }
    s.ui_size = size;
  });
  // Must follow the write, so that the new size is what gets saved.
  shared_cells.prefs.peek().save();
}

}  // namespace ui::main_window
