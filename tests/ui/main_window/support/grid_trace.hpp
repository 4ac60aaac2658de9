#pragma once
// Traces made on the display grid, for the design tools' tests.
#include <array>
#include <cmath>
#include <complex>
#include <string>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"

namespace main_window_test {

// A flat trace at `db` on the grid, arriving `delay_ms` late, with full confidence.
inline engine::trace::Trace grid_trace(std::string source, std::string position, std::uint32_t id, float db = 0,
                                       std::uint32_t fs = 48000, float delay_ms = 0) {
  std::array<engine::tf::GridValue, engine::tf::GRID_POINTS> bins{};
  const auto& f = engine::tf::point_freq();
  for (std::size_t i = 0; i < bins.size(); ++i)
    bins[i] = {std::polar(std::pow(10.0f, db / 20), float(-2 * M_PI * f[i] * delay_ms / 1000)), 1};
  auto t = engine::trace::Trace::make(source + " @ " + position, fs, 0, bins, 0.5f);
  t.source = std::move(source);
  t.position = std::move(position);
  t.id = id;
  return t;
}

}  // namespace main_window_test
