/*
 * Derives a run's analysis layers and window length from the signal, sample rate and averaging
 * time. shape_of comes first: a chirp or sweep from the generator gets one layer as long as its
 * period, anything else gets several block sizes side by side. build_layers and history_length
 * both branch on that shape, so they need the same one to agree.
 */
#include "src/engine/analyzer/layers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "src/engine/tf/samples.hpp"

namespace engine::analyzer {
namespace {

using wire::Signal;

constexpr std::size_t NOISE_SIZES[] = {32768, 16384, 4096, 1024};
constexpr std::size_t HISTORY_BASE = 65536;

// Seconds of one sweep: the setting, at least 0.1 s (NaN reads as 0.1 s).
float sweep_time(float sweep_secs) { return std::isnan(sweep_secs) ? 0.1f : std::max(sweep_secs, 0.1f); }

// ceil(x), at least `least`; NaN counts as `least`.
std::size_t at_least(float x, std::size_t least) { return std::max(tf::whole_samples(std::ceil(x)), least); }

}  // namespace

Shape shape_of(bool generator, Signal signal, std::uint32_t fs, float sweep_secs) {
  const auto rate = static_cast<float>(fs);
  if (!generator) return {};
  if (signal == Signal::Chirp) return {true, tf::whole_samples(rate * 0.5f)};
  if (signal == Signal::Sweep) return {true, tf::whole_samples(rate * sweep_time(sweep_secs))};
  return {};
}

std::size_t scale_of(std::uint32_t fs) {
  // 44100 gives 1, 96000 gives 2, and 144000 rounds to 3 and then goes up to 4. Rates that round
  // to 0 are raised to 1. A power of two keeps the scaled block sizes powers of two.
  const auto ratio = static_cast<std::size_t>(std::round(static_cast<double>(fs) / 48000.0));
  return std::bit_ceil(std::max<std::size_t>(ratio, 1));
}

std::vector<std::size_t> noise_layer_sizes(std::uint32_t fs) {
  std::vector<std::size_t> sizes;
  for (const std::size_t base : NOISE_SIZES) sizes.push_back(base * scale_of(fs));
  return sizes;
}

std::vector<std::size_t> harmonic_offsets(Signal signal, std::uint32_t fs, float sweep_secs) {
  if (signal != Signal::Chirp && signal != Signal::Sweep) return {};
  const auto rate = static_cast<float>(fs);
  // A chirp sweeps for 0.1 s here, although its period in shape_of is 0.5 s.
  const float T = signal == Signal::Chirp ? 0.1f : sweep_time(sweep_secs);
  const float f_end = std::min(rate / 2.0f, 20000.0f);
  const float L = std::log(f_end / 20.0f);
  std::vector<std::size_t> offsets;
  // In an exponential sweep from 20 Hz to f_end, the time between f and k times f is T ln k / L,
  // whatever f is. For a chirp at 48000 Hz, L is ln 1000 and k = 2 gives about 481.6 samples.
  for (int k = 2; k <= 5; ++k) offsets.push_back(tf::whole_samples(T * std::log(float(k)) / L * rate));
  return offsets;
}

LayerSet build_layers(Shape shape, Signal signal, std::uint32_t fs, float sweep_secs, float average_secs,
                      float coherence_threshold) {
  const auto rate = static_cast<float>(fs);
  LayerSet set{shape, {}, {}};
  if (shape.single) {
    // Counts the periods that fit the averaging time, rounded up: 10 s at 48000 Hz over a period
    // of 96000 gives 5.
    const std::size_t a = at_least(rate * average_secs / static_cast<float>(shape.period), 2);
    set.layers.push_back(
        tf::TransferFunction::sweep_layer(shape.period, a, rate, harmonic_offsets(signal, fs, sweep_secs)));
  } else {
    for (const std::size_t n : noise_layer_sizes(fs))
      set.layers.emplace_back(n, at_least(rate * average_secs / static_cast<float>(n / 2), 1), rate);
  }
  // Runs once the layers are complete, giving each one an accumulator at the same index.
  for (const auto& layer : set.layers)
    set.accumulators.emplace_back(layer.size, coherence_threshold,
                                  2.0f * static_cast<float>(layer.avg_frames));
  return set;
}

std::size_t history_length(const Shape& shape, std::uint32_t fs) {
  const std::size_t w = HISTORY_BASE * scale_of(fs);
  if (!shape.single) return w;
  const auto rate = static_cast<float>(fs);
  const std::size_t top = tf::whole_samples(4.5f * rate);
  const std::size_t want = shape.period + tf::whole_samples(rate / 2.0f);
  // Below about 14.6 kHz the lower bound passes the upper one: the upper wins.
  return w > top ? top : std::clamp(want, w, top);
}

}  // namespace engine::analyzer
