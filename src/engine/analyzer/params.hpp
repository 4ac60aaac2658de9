#pragma once
// What one run of the analyzer is given: copies of the engine settings taken when the run
// starts, and the input's calibration on the display grid.
#include <cstdint>
#include <string>
#include <vector>

#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/signal.hpp"

namespace engine::analyzer {

struct Params {
  std::string host;  // audio host of the input
  std::string device;
  std::string out_device;  // empty: no output
  std::vector<std::uint64_t> out_channels;
  std::vector<float> cal;  // dB per grid point, or empty
  float sine_hz = 1000;
  float sweep_secs = 4;
  float gen_db = -20;
  wire::Signal signal = wire::Signal::Off;
  std::uint64_t mic_channel = 0;
  std::uint64_t ref_channel = 1;
  float average_secs = 3;
  float coherence_threshold = 0.7f;
  float cycles = 0;
  std::uint32_t sample_rate = 48000;
  float delay_ms = 0;
  bool mic_invert = false;
  bool ref_internal = false;  // the reference is what the generator plays
  bool accumulate = true;

  static Params of(const settings::EngineSettings& s, std::vector<float> cal);
};

}  // namespace engine::analyzer
