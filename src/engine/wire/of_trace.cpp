// The live-view record of a stored or computed trace.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "src/engine/design/strip_path.hpp"
#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/impulse.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/octave_fill.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace engine::wire {

namespace {

// Length of the transform that turns 240 grid values back into an impulse response.
constexpr std::size_t REBUILD_SIZE = 16384;
constexpr float LOWEST_HZ = 20.0f;
constexpr float HIGHEST_HZ = 20000.0f;
// The status line's mean coherence covers this band.
constexpr float CONF_LO_HZ = 40.0f;
constexpr float CONF_HI_HZ = 16000.0f;

struct View {
  std::vector<float> ir;
  float ir_ms = 0;
  std::vector<tf::Arrival> arrivals;
};

std::complex<double> turn(double angle) { return {std::cos(angle), std::sin(angle)}; }

// The impulse-response view of a response known only on the grid: the bulk delay is taken out
// so the phase interpolates smoothly between grid points, then restored on the linear bins.
View rebuilt(std::span<const trace::Complex> values, std::span<const float> confidence, std::uint32_t rate) {
  // A trace short of the grid, or without a rate, has nothing to show.
  if (values.size() < tf::GRID_POINTS || confidence.size() < tf::GRID_POINTS || rate == 0) return {};
  const auto& f = tf::point_freq();
  std::array<std::complex<float>, tf::GRID_POINTS> g{};
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) g[i] = {values[i].first, values[i].second};
  const double tau = tf::bulk_delay(g);
  constexpr double TWO_PI = 2.0 * std::numbers::pi;
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i)
    g[i] *= std::complex<float>(turn(TWO_PI * static_cast<double>(f[i]) * tau));

  const auto fs = static_cast<float>(rate);
  tf::plan::Buffer bins(REBUILD_SIZE / 2 + 1);
  for (std::size_t k = 1; k < REBUILD_SIZE / 2; ++k) {
    const float fk = fs * static_cast<float>(k) / static_cast<float>(REBUILD_SIZE);
    if (!(fk >= LOWEST_HZ && fk <= HIGHEST_HZ)) continue;
    const float x = std::log(fk / LOWEST_HZ) / tf::GRID_STEP;
    const std::size_t j = std::min(static_cast<std::size_t>(x), tf::GRID_POINTS - 2);
    const float t = x - static_cast<float>(j);
    const std::complex<float> v = (1.0f - t) * g[j] + t * g[j + 1];
    bins[k] = v * std::complex<float>(turn(-TWO_PI * static_cast<double>(fk) * tau));
  }
  // The real inverse reads bins 0 ... n/2 as a conjugate-symmetric spectrum.
  tf::plan::RealBuffer x(REBUILD_SIZE);
  tf::plan::get(REBUILD_SIZE, tf::plan::Direction::RealInverse)->execute(bins, x);
  for (float& s : x) s /= static_cast<float>(REBUILD_SIZE);

  const std::vector<float> envelope = tf::confident_envelope(x, confidence, fs);
  View out;
  out.ir_ms = tf::ir_span_ms(envelope, fs);
  auto shown = tf::ir_display(envelope, fs, out.ir_ms);
  out.ir = std::move(shown.view);
  out.arrivals = std::move(shown.arrivals);
  return out;
}

float mean_coherence(std::span<const tf::Point> points) {
  float sum = 0;
  std::size_t n = 0;
  for (const tf::Point& p : points) {
    if (p.freq >= CONF_LO_HZ && p.freq <= CONF_HI_HZ) {
      sum += p.coherence;
      ++n;
    }
  }
  return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

}  // namespace

Snapshot Snapshot::of_trace(const trace::Trace& trace) {
  Snapshot s;
  s.points = trace.points;
  s.fill = octave_fill(trace.confidence);
  if (!trace.ir.empty()) {
    s.ir = trace.ir;
    s.ir_ms = trace.ir_ms;
    s.arrivals = trace.arrivals;
  } else {
    View v = rebuilt(design::grid_values(trace), trace.confidence, trace.fs);
    s.ir = std::move(v.ir);
    s.ir_ms = v.ir_ms;
    s.arrivals = std::move(v.arrivals);
  }
  s.frame = trace.layers.empty() ? trace.frame_size : trace.layers.front().n;
  s.sample_rate = trace.fs;
  s.delay_samples = trace.delay_samples;
  s.gate = trace.gate;
  s.status =
      fmt::format("Viewing {} at {}, conf {:.2f}", trace.name, trace.position, mean_coherence(trace.points));
  s.subject = trace.name;
  return s;
}

}  // namespace engine::wire
