#pragma once
// The test-signal generator: sine, pink noise, logarithmic sweep and short chirp.
#include <cstdint>

#include "src/engine/generator/params.hpp"

namespace engine::generator {

// 10^(db / 20); 0 when that is not finite, so a bad level plays silence.
float gain_of(float db);

struct Generator {
  std::uint64_t position = 0;  // sample within the current sweep or chirp period
  float sample_rate = 48000.0f;
  float gain = 0.0f;
  float phase = 0.0f;  // sine phase in cycles, within (−1, 1)
  std::uint32_t noise_state = 0x9E3779B9u;
  float pink_b0 = 0.0f, pink_b1 = 0.0f, pink_b2 = 0.0f;
  float sine_hz = 1000.0f;
  float sweep_secs = 4.0f;
  float level_db = -20.0f;  // what `gain` was computed from
  Signal signal = Signal::Off;

  // A fresh generator for an output running at `rate`.
  static Generator start(float rate, const GenParams& p);

  // The next sample; advances the state.
  float next();

  // Takes new parameters: a new signal restarts its period, a new level its gain.
  void take(const GenParams& p);
};

}  // namespace engine::generator
