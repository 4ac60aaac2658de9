#pragma once
// The Generator card: signal, frequency or length, level, output driver, device and channels.
#include "src/ui/main_window/right_pane/config/spl_card.hpp"

namespace ui::main_window {

struct GeneratorCardProps {
  engine::wire::Signal signal = engine::wire::Signal::Off;
  float sine_hz = 1000;
  float sweep_secs = 4;
  float gen_db = -20;
  std::string host;
  std::string out_device;
  std::vector<std::uint64_t> out_channels;
  std::vector<Choice> driver_options;
  std::vector<Choice> output_options;
  std::uint64_t channel_rows = 0;     // out_channel_count
  std::uint64_t device_channels = 0;  // rows at or past this are not on the device
  ChoiceCallback on_signal, on_driver, on_output;
  NumberCallback on_sine_hz, on_sweep_secs, on_gen_db;
  vdom::Callback<void(std::uint64_t)> on_channel;
  friend bool operator==(const GeneratorCardProps&, const GeneratorCardProps&) = default;
};

// Call on every render of the window, in the same place.
// The driver list and the channel rows are the render's.
GeneratorCardProps use_generator_card(const SharedCells& shared_cells, std::vector<Choice> driver_options,
                                      std::uint64_t out_channel_count);
vdom::Node generator_card(const GeneratorCardProps& p);

}  // namespace ui::main_window
