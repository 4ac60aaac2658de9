/*
 * Supplies the Generator's option lists and applies its changes to the engine's settings. Numbers
 * are held to the limits below, and signal names are looked up in the table that produced them.
 * Output channels are counted from 0, and choosing a device trims the ticked ones to what it can
 * play at the given rate.
 */
#include "src/ui/main_window/right_pane/config/generator_settings.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/ui/main_window/core/engine_field.hpp"

namespace ui::main_window {

namespace {

using engine::settings::EngineSettings;
using engine::wire::Signal;

// Keep this in the enum's order, since generator_card finds the current name by position.
constexpr std::pair<Signal, const char*> SIGNALS[] = {
    {Signal::Off, "Off"}, {Signal::Sine, "Sine"}, {Signal::Pink, "Pink"}, {Signal::Sweep, "Sweep"}, {Signal::Chirp, "Chirp"}};
constexpr float LEAST_SINE_HZ = 10, MOST_SINE_HZ = 20000;
constexpr float LEAST_SWEEP_SECS = 0.5f, MOST_SWEEP_SECS = 30;
constexpr float LEAST_GEN_DB = -60, MOST_GEN_DB = 0;


}  // namespace

std::vector<Choice> signal_options() {
  std::vector<Choice> options;
  for (const auto& [signal, name] : SIGNALS) options.emplace_back(name, name);
  return options;
}

std::vector<Choice> output_options(const std::vector<engine::wire::AudioDevice>& outputs,
                                   const std::string& out_device, const engine::settings::Input& input) {
  std::vector<Choice> options{{"", "None"}};
  for (const auto& d : outputs) options.emplace_back(d.id, d.name);
  // Keeps the stored choice selectable while its device is away. Its name is known only when the
  // input uses the same device; otherwise the id is shown.
  if (!out_device.empty() && !find_device(outputs, out_device))
    options.emplace_back(out_device,
                         fmt::format("{} (unplugged)", out_device == input.device ? input.device_name : out_device));
  return options;
}

std::uint64_t out_channel_count(const std::optional<engine::wire::AudioDevice>& output, std::uint32_t rate,
                                const std::vector<std::uint64_t>& ticked) {
  std::uint64_t count = output ? channel_count(*output, rate) : 2;
  // Takes the last tick as the highest, so the ticks must be in ascending order. Two channels with
  // ticks on 0 and 5 give a count of 6.
  if (!ticked.empty()) count = std::max(count, ticked.back() + 1);
  return count;
}

void choose_signal(const SharedCells& shared_cells, const std::string& value) {
  for (const auto& [signal, name] : SIGNALS)
    if (value == name)
      return ui::link::update(shared_cells.engine.settings,
                              [s = signal](EngineSettings& e) { e.signal = s; });
}

void set_sine_hz(const SharedCells& shared_cells, double hz) {
  set_engine_float(shared_cells, &EngineSettings::sine_hz, hz, LEAST_SINE_HZ, MOST_SINE_HZ);
}
void set_sweep_secs(const SharedCells& shared_cells, double secs) {
  set_engine_float(shared_cells, &EngineSettings::sweep_secs, secs, LEAST_SWEEP_SECS, MOST_SWEEP_SECS);
}
void set_gen_db(const SharedCells& shared_cells, double db) {
  set_engine_float(shared_cells, &EngineSettings::gen_db, db, LEAST_GEN_DB, MOST_GEN_DB);
}

void choose_output(const SharedCells& shared_cells, const std::string& id,
                   const std::vector<engine::wire::AudioDevice>& outputs, std::uint32_t rate) {
  // Looked up before the update so the change can tell a known device from none: with an empty or
  // unlisted id, the output is still stored and the ticks are kept.
  const auto device = find_device(outputs, id);
  ui::link::update(shared_cells.engine.settings, [&](EngineSettings& s) {
    s.out_device = id;
    if (!device) return;  // no device: no limit
    const std::uint16_t usable = channel_count(*device, rate);
    // Channels count from 0, so a device with 2 usable channels keeps 0 and 1 and loses 2 and up.
    // The remaining ticks keep their order, which out_channel_count relies on.
    std::erase_if(s.out_channels, [&](std::uint64_t c) { return c >= usable; });
  });
}

}  // namespace ui::main_window
