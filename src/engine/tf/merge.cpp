#include "src/engine/tf/merge.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "src/engine/tf/grid.hpp"

namespace engine::tf {

namespace {

constexpr float BASE_RATE = 48000.0f;  // the rate of the live layer sizes; others scale by powers of two
// The crossovers' log-frequency step: a touch wider than the grid's, as the live analysis has it.
constexpr float CROSSOVER_STEP = 0.028903723f;
constexpr float FADE_OCTAVES = 1.0f / 3.0f;  // cross-fades a third of an octave wide

// The layer-size scale of the analyzer: 1 below 72 kHz, 2 below 120 kHz, 4 below 216 kHz ...
float size_scale(float fs) {
  const float r = std::round(fs / BASE_RATE);
  if (!(r > 1.0f)) return 1.0f;
  if (r >= 1073741824.0f) return 1073741824.0f;
  return static_cast<float>(std::bit_ceil(static_cast<std::uint32_t>(r)));
}

// Where layers 1 ... 3 take over from the layer before them, in Hz (entry 0 unused).
std::array<float, MOST_LAYERS> crossovers(float fs) {
  const float p = size_scale(fs);
  return {0.0f, 2.0f * fs / (16384.0f * p * CROSSOVER_STEP), 2.0f * fs / (4096.0f * p * CROSSOVER_STEP),
          2.0f * fs / (1024.0f * p * CROSSOVER_STEP)};
}

// Share of a layer at frequency f over everything below it, 0 to 1, across its crossover.
float fade(float f, float crossover) {
  return std::clamp((std::log2(f / crossover) + FADE_OCTAVES / 2.0f) / FADE_OCTAVES, 0.0f, 1.0f);
}

}  // namespace

std::vector<GridValue> merge_cal(std::span<const std::vector<GridValue>> layers, std::span<const float> cal,
                                 float fs) {
  std::vector<GridValue> out(GRID_POINTS);
  const bool blendable =
      !layers.empty() && layers.size() <= MOST_LAYERS &&
      std::all_of(layers.begin(), layers.end(), [](const auto& l) { return l.size() >= GRID_POINTS; });
  if (!blendable) return out;

  std::copy_n(layers[0].begin(), GRID_POINTS, out.begin());
  if (layers.size() > 1) {
    const auto crossover = crossovers(fs);
    const auto& f = point_freq();
    for (std::size_t i = 0; i < GRID_POINTS; ++i) {
      GridValue v = out[i];
      for (std::size_t j = 1; j < layers.size(); ++j) {
        const float w = fade(f[i], crossover[j]);
        if (w > 0) {
          v.h = (1.0f - w) * v.h + w * layers[j][i].h;
          v.c = (1.0f - w) * v.c + w * layers[j][i].c;
        }
      }
      out[i] = v;
    }
  }

  const std::size_t calibrated = std::min(cal.size(), GRID_POINTS);
  for (std::size_t i = 0; i < calibrated; ++i) out[i].h /= std::pow(10.0f, cal[i] / 20.0f);
  return out;
}

std::vector<std::array<bool, MOST_LAYERS>> merge_takes(std::size_t count, float fs) {
  std::vector<std::array<bool, MOST_LAYERS>> takes(GRID_POINTS);
  if (count == 0 || count > MOST_LAYERS) return takes;
  const auto crossover = crossovers(fs);
  const auto& f = point_freq();
  for (std::size_t i = 0; i < GRID_POINTS; ++i) {
    // Walking down from the last layer: each one that takes the whole point hides all below it.
    bool hidden = false;
    for (std::size_t j = count; j-- > 0;) {
      const float w = j == 0 ? 1.0f : fade(f[i], crossover[j]);
      takes[i][j] = !hidden && w > 0;
      hidden = hidden || w >= 1.0f;
    }
  }
  return takes;
}

}  // namespace engine::tf
