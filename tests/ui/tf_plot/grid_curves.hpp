#pragma once
// Curves on the display grid for the plot tests and benchmarks.
#include <cmath>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/records.hpp"

namespace plot_test {

// 240 grid points with level(f), phase(f) and coherence c.
template <class Level, class Phase>
std::vector<engine::tf::Point> grid_curve(Level level, Phase phase, float c = 1.0f) {
  const auto& f = engine::tf::point_freq();
  std::vector<engine::tf::Point> out(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) out[i] = {f[i], level(f[i]), phase(f[i]), c};
  return out;
}

inline std::vector<engine::tf::Point> flat(float db = 0, float c = 1.0f) {
  return grid_curve([db](float) { return db; }, [](float) { return 0.0f; }, c);
}

// A direct sound at 0 dB with one reflection of ratio g `ms` later: the comb on the level.
inline std::vector<engine::tf::Point> comb(float ms, float g, float base_db = 0) {
  return grid_curve(
      [=](float hz) {
        const float th = 6.2831855f * hz * ms / 1000.0f;
        return base_db + 20.0f * std::log10(std::hypot(1.0f + g * std::cos(th), g * std::sin(th)));
      },
      [](float) { return 0.0f; });
}

}  // namespace plot_test
