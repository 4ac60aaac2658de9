#pragma once
// The test-signal generator: sine, pink noise, logarithmic sweep and short chirp.
#include <array>
#include <cstddef>
#include <cstdint>

#include "src/engine/generator/params.hpp"
#include "src/engine/generator/pink.hpp"

namespace engine::generator {

// 10^(db / 20); 0 when that is not finite, so a bad level plays silence.
float gain_of(float db);

// The sine as a phasor: the anchor is e^(i·2π·phase) and the k-th sample after it is the
// anchor turned by k steps, read from a table made when the frequency changes. It is
// anchored again from the phase every `span` samples, so neither its amplitude nor its
// phase drifts, and each sample depends only on its place after the anchor, whatever the
// buffers are.
struct SinePhasor {
  static constexpr std::uint32_t span = 256;
  float made_hz = 0.0f, made_rate = 0.0f;  // what the table was made for
  double cycles_per_sample = 0.0;
  double anchor_phase = 0.0;       // cycles; `phase` is its 32-bit value
  std::uint32_t since_anchor = 0;  // samples played since the anchor
  float anchor_cos = 1.0f, anchor_sin = 0.0f;
  std::array<float, span> turn_cos{}, turn_sin{};  // k + 1 steps at index k
};

// One sweep or chirp period worked out in advance: its length, where its fades and its
// sound end, and the growth of the exponential over `span` samples, so that within a span
// the phase of each sample comes from the exponential at the span's start by one multiply.
struct SweepPlan {
  static constexpr std::uint32_t span = 256;
  float made_secs = 0.0f, made_rate = 0.0f;  // what it was made for
  bool made_chirp = false;
  bool made = false;
  double secs = 0.0;                           // T
  double rate = 0.0;                           // fs
  double phase_scale = 0.0;                    // T · 2π · 20 / K
  double growth_per_sample = 0.0;              // K / (T · fs)
  std::uint64_t length = 1;                    // samples per period
  std::uint64_t fade_in_end = 0;               // first sample at full weight
  std::uint64_t fade_out_from = 0;             // first sample of the closing fade
  std::uint64_t sound_end = 0;                 // first silent sample (t ≥ T)
  std::array<double, span> grow{}, phase_m{};  // e^(m·g), and the phase at m: scale · (e^(m·g) − 1)
};

struct Generator {
  std::uint64_t position = 0;  // sample within the current sweep or chirp period
  float sample_rate = 48000.0f;
  float gain = 0.0f;
  float phase = 0.0f;  // sine phase in cycles at the phasor's anchor, within (−1, 1)
  float sine_hz = 1000.0f;
  float sweep_secs = 4.0f;
  float level_db = -20.0f;  // what `gain` was computed from
  Signal signal = Signal::Off;
  SinePhasor sine;
  PinkNoise pink;
  SweepPlan sweep;

  // A fresh generator for an output running at `rate`.
  static Generator start(float rate, const GenParams& p);

  // The next sample; advances the state.
  float next();

  // The next `n` samples, as `n` calls of next() would give them.
  void render(float* out, std::size_t n);

  // Takes new parameters: a new signal restarts its period, a new level its gain.
  void take(const GenParams& p);
};

}  // namespace engine::generator
