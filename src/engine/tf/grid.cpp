#include "src/engine/tf/grid.hpp"

#include <cmath>

namespace engine::tf {

namespace {

std::array<float, GRID_POINTS> compute_grid() {
  std::array<float, GRID_POINTS> f{};
  for (std::size_t i = 0; i < GRID_POINTS; ++i) {
    // Single precision in this order so every process gets the same bits.
    const float x = static_cast<float>(i) / static_cast<float>(GRID_POINTS - 1);
    f[i] = std::pow(1000.0f, x) * 20.0f;
  }
  return f;
}

}  // namespace

const std::array<float, GRID_POINTS>& point_freq() {
  static const std::array<float, GRID_POINTS> grid = compute_grid();
  return grid;
}

float grid_position(float hz) { return std::log(hz / 20.0f) / GRID_STEP; }

}  // namespace engine::tf
