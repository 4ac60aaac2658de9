#include "src/engine/tf/merge.hpp"

#include <algorithm>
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
    const float p = size_scale(fs);
    const float crossover[MOST_LAYERS] = {0.0f, 2.0f * fs / (16384.0f * p * CROSSOVER_STEP),
                                          2.0f * fs / (4096.0f * p * CROSSOVER_STEP),
                                          2.0f * fs / (1024.0f * p * CROSSOVER_STEP)};
    const auto& f = point_freq();
    for (std::size_t i = 0; i < GRID_POINTS; ++i) {
      GridValue v = out[i];
      for (std::size_t j = 1; j < layers.size(); ++j) {
        const float w =
            std::clamp((std::log2(f[i] / crossover[j]) + FADE_OCTAVES / 2.0f) / FADE_OCTAVES, 0.0f, 1.0f);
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

}  // namespace engine::tf
