/*
 * Turns measured points and arrivals into plot values without keeping state between calls.
 * Low-coherence points weigh less in the averages, and levels far below the loud end are left out
 * of the centring. mag_offset yields a level with its weight, the same pair shape that
 * mag_offset_to takes a weighted median of, with mag_offset on the points as its fallback.
 */
#include "src/ui/tf_plot/curves.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/ui/tf_plot/mapping.hpp"

namespace ui::tf_plot {

namespace {
constexpr float LABEL_WIDTH = 90;         // drawing units two arrival labels need side by side
constexpr float OFFSET_BELOW_DB = 20;     // levels further below the loud end do not count
constexpr std::size_t LOUD_END_NUM = 19;  // the loud end is the 95th percentile
constexpr std::size_t LOUD_END_DEN = 20;
}  // namespace

std::vector<engine::tf::Point> smooth(std::span<const engine::tf::Point> points, std::uint8_t fraction) {
  std::vector<engine::tf::Point> out(points.begin(), points.end());
  const std::size_t n = points.size();
  if (n < 3 || fraction == 0) return out;
  const float span = std::log2(points.back().freq / points.front().freq);
  const float per_point = span / static_cast<float>(n - 1);
  // Half the window, counted in points, which assumes points evenly spaced in log frequency. For
  // 1000 points from 20 Hz to 20 kHz and fraction 3, 0.1667 octaves at 0.00998 per point give
  // 16.7, so h is 17.
  const float q = 0.5f / static_cast<float>(fraction) / per_point;
  std::size_t h = 1;
  // Tested before the cast: equal end frequencies make q infinite, and converting that to an
  // integer is undefined.
  if (q >= static_cast<float>(n))
    h = n;
  else if (q >= 1)
    h = static_cast<std::size_t>(std::round(q));
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t lo = j > h ? j - h : 0;
    const std::size_t hi = std::min(j + h, n - 1);
    float sum = 0, weight = 0;
    for (std::size_t k = lo; k <= hi; ++k) {
      sum += points[k].mag_db * points[k].coherence;
      weight += points[k].coherence;
    }
    // Where the window has no coherence at all, the point keeps its copied level.
    if (weight > 0) out[j].mag_db = sum / weight;
  }
  return out;
}

std::pair<float, float> mag_offset(std::span<const engine::tf::Point> points, float threshold) {
  std::vector<float> levels;
  levels.reserve(points.size());
  for (const auto& p : points)
    if (p.coherence >= threshold && std::isfinite(p.mag_db)) levels.push_back(p.mag_db);
  float floor = -std::numeric_limits<float>::infinity();
  if (!levels.empty()) {
    // Rounds down: 21 levels give index 19, the second loudest, and a single level gives 0.
    const std::size_t at = (levels.size() * LOUD_END_NUM - LOUD_END_NUM) / LOUD_END_DEN;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(at), levels.end());
    floor = levels[at] - OFFSET_BELOW_DB;
  }
  float sum = 0, weight = 0;
  for (const auto& p : points) {
    if (p.coherence >= threshold && p.mag_db >= floor) {
      weight += p.coherence;
      sum += p.coherence * p.mag_db;
    }
  }
  return {weight > 0 ? sum / weight : 0.0f, weight};
}

float mag_offset_to(std::vector<std::pair<float, float>> pairs, std::span<const engine::tf::Point> points,
                    float threshold) {
  // A NaN level would break the ordering that the sort relies on.
  std::erase_if(pairs, [](const auto& p) { return !std::isfinite(p.first); });
  if (!pairs.empty()) {
    std::ranges::sort(pairs, {}, &std::pair<float, float>::first);
    const float floor = pairs[(pairs.size() - 1) * LOUD_END_NUM / LOUD_END_DEN].first - OFFSET_BELOW_DB;
    std::erase_if(pairs, [floor](const auto& p) { return p.first < floor; });
    float total = 0;
    for (const auto& p : pairs) total += p.second;
    if (total > 0) {
      float running = 0;
      // With (-3, 1), (0, 1), (2, 3) the total is 5; the running sum goes 1, 2, 5 and first
      // reaches 2.5 at level 2.
      for (const auto& [level, weight] : pairs) {
        running += weight;
        if (running >= total / 2) return level;
      }
      return pairs.back().first;
    }
  }
  return mag_offset(points, threshold).first;
}

std::size_t lane(std::span<const engine::tf::Arrival> arrivals, std::size_t index, float span_ms) {
  // Each lane once, in list order: the recursive rule would revisit every overlapping
  // earlier arrival and grow exponentially with their number.
  std::vector<float> x(index + 1);
  // In a 98 ms view 1 ms is 10 units. Arrivals at 0, 5 and 12 ms lie at 20, 70 and 140 and get
  // lanes 0, 1 and 2, the third because of the second alone.
  std::vector<std::size_t> lanes(index + 1, 0);
  for (std::size_t j = 0; j <= index; ++j) {
    x[j] = ir_x(arrivals[j].ms, span_ms);
    for (std::size_t i = 0; i < j; ++i)
      if (std::fabs(x[j] - x[i]) < LABEL_WIDTH) lanes[j] = std::max(lanes[j], lanes[i] + 1);
  }
  return lanes[index];
}

}  // namespace ui::tf_plot
