#pragma once
// The generator's signal, level and outputs: option lists and settings changes, dropped while
// the engine is not connected.
#include <cstdint>
#include <string>
#include <vector>

#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/right_pane/config/input_choices.hpp"

namespace ui::main_window {

// Pink noise clips above this level, dBFS.
inline constexpr float PINK_CLIP_DB = -10.0f;

std::vector<Choice> signal_options();
// "None", the driver's output devices, then the stored device when it is unplugged (under the
// input device's name when it is the same device).
std::vector<Choice> output_options(const std::vector<engine::wire::AudioDevice>& outputs,
                                   const std::string& out_device, const engine::settings::Input& input);
// The output device's channels at the settings' rate (2 without a device), raised so that every
// ticked channel has a row.
std::uint64_t out_channel_count(const std::optional<engine::wire::AudioDevice>& output, std::uint32_t rate,
                                const std::vector<std::uint64_t>& ticked);

// An unknown name changes nothing.
void choose_signal(const SharedCells& shared_cells, const std::string& value);
// Each held to its range; a value that is not a number changes nothing.
void set_sine_hz(const SharedCells& shared_cells, double hz);
void set_sweep_secs(const SharedCells& shared_cells, double secs);
void set_gen_db(const SharedCells& shared_cells, double db);
// Makes `id` the output and drops the ticked channels it lacks at `rate`; "" is none.
void choose_output(const SharedCells& shared_cells, const std::string& id,
                   const std::vector<engine::wire::AudioDevice>& outputs, std::uint32_t rate);

}  // namespace ui::main_window
