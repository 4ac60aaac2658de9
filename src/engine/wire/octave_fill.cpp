/*
 * Averages confidence per octave band by rescanning the grid for each band, pairing value i with
 * grid frequency i.
 */
#include "src/engine/wire/octave_fill.hpp"

#include <algorithm>

#include "src/engine/tf/grid.hpp"

namespace engine::wire {

std::array<float, 10> octave_fill(std::span<const float> confidence) {
  constexpr float ROOT2 = 1.4142135f;
  const auto& f = tf::point_freq();
  const std::size_t count = std::min(confidence.size(), f.size());
  std::array<float, 10> fill{};
  float centre = 31.25f;
  for (float& band : fill) {
    // The first band spans about 22.1 to 44.2 Hz.
    const float lo = centre / ROOT2;
    const float hi = centre * ROOT2;
    float sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (f[i] >= lo && f[i] < hi) {
        sum += confidence[i];
        ++n;
      }
    }
    // With no points, 0 / 0 would put NaN in the result.
    band = n == 0 ? 0.0f : sum / static_cast<float>(n);
    centre *= 2.0f;
  }
  return fill;
}

}  // namespace engine::wire
