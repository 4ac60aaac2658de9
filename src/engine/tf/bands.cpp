/*
 * Integrates a power spectrum over bands meeting at the geometric means of neighbouring grid
 * frequencies, sharing each bin's power out by overlap.
 */
#include "src/engine/tf/bands.hpp"

#include <algorithm>
#include <cmath>

#include "src/engine/tf/grid.hpp"

namespace engine::tf {

namespace {

// Clamps before converting so a NaN or huge bin position stays in range.
std::size_t bin_in(double x, std::size_t lo, std::size_t hi) {
  // Negated so that a NaN, which fails every comparison, also returns here before the cast.
  if (!(x >= static_cast<double>(lo))) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  return static_cast<std::size_t>(x);
}

}  // namespace

std::vector<float> band_powers(std::span<const float> spectrum, std::size_t n, float fs) {
  std::vector<float> bands(GRID_POINTS);
  if (n < 4 || spectrum.size() < n / 2) return bands;

  const double df = static_cast<double>(fs) / static_cast<double>(n);
  // At least 1, since n is 4 or more, so the range 1 ... last is never empty.
  const std::size_t last = n / 2 - 1;
  const auto& f = point_freq();
  for (std::size_t i = 0; i < GRID_POINTS; ++i) {
    // Neighbouring bands share their edge, computed the same way for both.
    const float lo_edge = i == 0 ? f[0] : std::sqrt(f[i - 1] * f[i]);
    const float hi_edge = i + 1 == GRID_POINTS ? f[i] : std::sqrt(f[i] * f[i + 1]);
    const double lo = lo_edge;
    const double hi = hi_edge;
    // With df = 10, a band from 96 to 118 Hz gives a = floor(10.1) = 10 and b = ceil(11.3) = 12.
    const std::size_t a = bin_in(std::floor(lo / df + 0.5), 1, last);
    const std::size_t b = bin_in(std::ceil(hi / df - 0.5), a, last);
    double power = 0;
    for (std::size_t k = a; k <= b; ++k) {
      const double kd = static_cast<double>(k);
      const double overlap = std::min(hi, (kd + 0.5) * df) - std::max(lo, (kd - 0.5) * df);
      // Overlap is negative when clamping chose a bin outside the band, which then adds nothing.
      power += static_cast<double>(spectrum[k]) * std::max(0.0, overlap) / df;
    }
    bands[i] = static_cast<float>(power);
  }
  return bands;
}

}  // namespace engine::tf
