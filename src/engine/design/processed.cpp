/*
 * Applies a strip's gain, optional filters and delay to a trace, one grid frequency at a time. The
 * factors come from the same helpers as the predicted sum, so the two agree on them.
 */
#include "src/engine/design/processed.hpp"

#include <array>
#include <complex>

#include "src/engine/design/strip_path.hpp"
#include "src/engine/tf/grid.hpp"

namespace engine::design {

trace::Trace processed_with(const trace::Trace& trace, const Source& strip, bool filters) {
  const auto& f = tf::point_freq();
  const auto values = grid_values(trace);
  const float a = amplitude(strip);
  // In seconds for `lag`: 5 ms becomes 0.005, half a turn at 100 Hz.
  const float d = strip.delay_ms / 1000.0f;
  // Zeroed here because the loop skips points the trace lacks.
  std::array<tf::GridValue, tf::GRID_POINTS> points{};
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
    // A trace short of the grid is padded with silence nobody trusts.
    if (i >= values.size() || i >= trace.confidence.size()) continue;
    const std::complex<float> x{values[i].first, values[i].second};
    const std::complex<float> h = filters ? filters_at(strip, f[i]) : std::complex<float>{1.0f, 0.0f};
    points[i] = {a * (x * h) * lag(f[i], d), trace.confidence[i]};
  }
  return trace.with_points(points);
}

}  // namespace engine::design
