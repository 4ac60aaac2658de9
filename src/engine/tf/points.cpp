/*
 * Converts grid values to display points one by one, matching each to its frequency by index.
 */
#include "src/engine/tf/points.hpp"

#include <algorithm>
#include <cmath>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/thresholds.hpp"

namespace engine::tf {

namespace {

constexpr float DEGREES_PER_RADIAN = 57.29578f;

}  // namespace

std::vector<Point> points_of(std::span<const GridValue> values) {
  // Keeps f[i] below inside the grid; a shorter list just yields fewer points.
  if (values.size() > GRID_POINTS) return {};
  const auto& f = point_freq();
  std::vector<Point> points(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto [h, c] = values[i];
    // A NaN magnitude stays NaN: std::max returns its first argument when the comparison is false.
    points[i] = {f[i], 20.0f * std::log10(std::max(std::abs(h), DB_FLOOR)),
                 std::atan2(h.imag(), h.real()) * DEGREES_PER_RADIAN, c};
  }
  return points;
}

}  // namespace engine::tf
