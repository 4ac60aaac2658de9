/*
 * Rates pairs of crossover corners by how far the summed level strays from a straight line over
 * log frequency. For each pair the candidate closure supplies the processed traces, align_multi_in
 * finds one delay and polarity for them, and add_position sums each position with that alignment.
 * The squared departures collect in a single Ripple, whose RMS becomes the rating. The fits are
 * finally sorted by it.
 */
#include "src/engine/align/crossover.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <complex>
#include <numbers>

#include "src/engine/align/points.hpp"
#include "src/engine/align/samples.hpp"
#include "src/engine/tf/grid.hpp"

namespace engine::align {

namespace {

// The summed level is smoothed over this many grid points either side.
constexpr std::size_t SMOOTH_HALF = 4;
// Applies twice: to the points one position needs for its line, and to the in-band points pooled
// over the positions.
constexpr std::size_t FEWEST_POINTS = 8;
constexpr float LEVEL_FLOOR = 1e-9f;
constexpr float SLOPE_FLOOR = 1e-12f;

// Squares and counts are pooled before the root is taken, so each point weighs the same and a
// position with more in-band points counts for more.
struct Ripple {
  float sum = 0;
  std::size_t count = 0;
};

// Adds one position's squared departures of the band's points from the line fitted an octave
// beyond the band on both sides.
void add_position(const trace::Trace& a, const trace::Trace& b, const MultiAlignment& ma, float f1, float f2,
                  Ripple& ripple) {
  if (!has_grid(a) || !has_grid(b) || a.fs == 0) return;
  const auto& f = tf::point_freq();
  const auto fs = static_cast<float>(a.fs);
  // The delay was a whole number of samples before its conversion to milliseconds; rounding
  // recovers it even if the float lands slightly below.
  const std::int64_t d = round_samples(ma.delay_ms / 1000.0f * fs);
  const double tau =
      (static_cast<double>(b.delay_samples) - static_cast<double>(a.delay_samples) + static_cast<double>(d)) /
      static_cast<double>(fs);

  std::array<float, tf::GRID_POINTS> power{};
  std::array<bool, tf::GRID_POINTS> valid{};
  for (std::size_t k = 0; k < tf::GRID_POINTS; ++k) {
    const bool a_ok = a.confidence[k] >= a.gate;
    const bool b_ok = b.confidence[k] >= b.gate;
    // A source below its gate counts as silent, leaving the other to stand alone; the point is
    // dropped only when both are below.
    const std::complex<float> pa = a_ok ? response_at(a, k) : std::complex<float>{};
    std::complex<float> pb{};
    if (b_ok) {
      const double theta = -2.0 * std::numbers::pi * static_cast<double>(f[k]) * tau;
      pb = response_at(b, k) * std::complex<float>(std::polar(1.0, theta));
      if (ma.flip) pb = -pb;
    }
    power[k] = std::norm(pa + pb);
    valid[k] = a_ok || b_ok;
  }

  struct Kept {
    float x, y;
    bool inner;
  };
  std::vector<Kept> kept;
  for (std::size_t k = 0; k < tf::GRID_POINTS; ++k) {
    if (!valid[k] || !(f[k] >= f1 / 2.0f && f[k] <= 2.0f * f2)) continue;
    // The window shrinks at the ends of the grid: k = 2 averages points 0 to 6, seven instead of
    // nine. Power is averaged, not decibels.
    const std::size_t lo = k < SMOOTH_HALF ? 0 : k - SMOOTH_HALF;
    const std::size_t hi = std::min(k + SMOOTH_HALF, tf::GRID_POINTS - 1);
    float sum = 0;
    for (std::size_t j = lo; j <= hi; ++j) sum += power[j];
    const float level =
        20.0f * std::log10(std::max(std::sqrt(sum / static_cast<float>(hi - lo + 1)), LEVEL_FLOOR));
    kept.push_back({std::log(f[k]), level, f[k] >= f1 && f[k] <= f2});
  }
  if (kept.size() < FEWEST_POINTS) return;

  float mx = 0, my = 0;
  for (const Kept& p : kept) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<float>(kept.size());
  my /= static_cast<float>(kept.size());
  float sxy = 0, sxx = 0;
  for (const Kept& p : kept) {
    sxy += (p.x - mx) * (p.y - my);
    sxx += (p.x - mx) * (p.x - mx);
  }
  // The line passes through the mean point, so it needs no intercept. Removing the slope means
  // that a steady tilt costs nothing.
  const float slope = sxy / std::max(sxx, SLOPE_FLOOR);
  for (const Kept& p : kept) {
    if (!p.inner) continue;
    const float e = (p.y - my) - slope * (p.x - mx);
    ripple.sum += e * e;
    ++ripple.count;
  }
}

}  // namespace

std::optional<CrossoverFit> crossover_fit(const CrossoverSearch& search, float c0, float c1) {
  const std::vector<TracePair> pairs = search.candidate(c0, c1);
  const auto ma = align_multi_in(search.limit_ms, pairs, search.window);
  if (!ma) return std::nullopt;
  Ripple ripple;
  for (const auto& [a, b] : pairs) add_position(a, b, *ma, search.f1_hz, search.f2_hz, ripple);
  if (ripple.count < FEWEST_POINTS) return std::nullopt;
  return CrossoverFit{c0, c1, ma->delay_ms, std::sqrt(ripple.sum / static_cast<float>(ripple.count)),
                      ma->flip};
}

std::vector<CrossoverFit> crossovers(const CrossoverSearch& search, std::span<const float> first,
                                     std::span<const float> second) {
  std::vector<CrossoverFit> fits;
  for (const float c0 : first)
    for (const float c1 : second)
      if (auto fit = crossover_fit(search, c0, c1)) fits.push_back(*fit);
  // strong_order also ranks NaN, which a plain less-than would leave without the consistent
  // ordering the sort requires. Ties keep the order of the corner lists.
  std::stable_sort(fits.begin(), fits.end(), [](const CrossoverFit& x, const CrossoverFit& y) {
    return std::strong_order(x.ripple_db, y.ripple_db) < 0;
  });
  return fits;
}

}  // namespace engine::align
