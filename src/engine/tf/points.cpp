#include "src/engine/tf/points.hpp"

#include <algorithm>
#include <cmath>

#include "src/engine/tf/grid.hpp"

namespace engine::tf {

std::vector<Point> points_of(std::span<const GridValue> values) {
  if (values.size() > GRID_POINTS) return {};
  const auto& f = point_freq();
  std::vector<Point> points(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto [h, c] = values[i];
    points[i] = {f[i], 20.0f * std::log10(std::max(std::abs(h), 1e-9f)),
                 std::atan2(h.imag(), h.real()) * 57.29578f, c};
  }
  return points;
}

}  // namespace engine::tf
