/*
 * Predicts what several strips produce together by adding their complex responses at each grid
 * frequency. Pairs with usable traces first become voices with a fixed gain; a second pass sets
 * their delays against a common reference, and only then does the grid loop run. The result takes
 * its rate, bulk delay and position from that reference.
 */
#include "src/engine/design/predicted_sum.hpp"

#include <algorithm>
#include <array>
#include <complex>
#include <vector>

#include "src/engine/design/strip_path.hpp"
#include "src/engine/tf/grid.hpp"

namespace engine::design {

namespace {

// Both lists are checked because the sum indexes them without bounds tests.
bool on_grid(const trace::Trace& t) {
  return grid_values(t).size() >= tf::GRID_POINTS && t.confidence.size() >= tf::GRID_POINTS;
}

// Seconds from time zero to the trace's bulk delay; a rate of 0 counts as 1.
double arrival(const trace::Trace& t) {
  return static_cast<double>(t.delay_samples) / static_cast<double>(std::max<std::uint32_t>(t.fs, 1));
}

struct Voice {
  const Source* strip;
  const trace::Trace* trace;
  float a;
  float tau;
};

}  // namespace

std::optional<trace::Trace> sum_of(std::span<const Played> pairs, bool with_eq) {
  std::vector<Voice> voices;
  for (const auto& [strip, t] : pairs)
    if (on_grid(t.get())) voices.push_back({&strip.get(), &t.get(), amplitude(strip.get()), 0.0f});
  if (voices.empty()) return std::nullopt;

  // The first usable trace, so a leading pair that was left out does not set the time base.
  const trace::Trace& reference = *voices.front().trace;
  const double t0 = arrival(reference);
  float gate = reference.gate;
  for (Voice& v : voices) {
    // With 5 ms of strip delay and an arrival 2 ms before the reference, tau is 0.003 s.
    v.tau = v.strip->delay_ms / 1000.0f + static_cast<float>(arrival(*v.trace) - t0);
    gate = std::min(gate, v.trace->gate);
  }

  const auto& f = tf::point_freq();
  std::array<tf::GridValue, tf::GRID_POINTS> points{};
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
    std::complex<float> sum{};
    float weighted = 0.0f;
    float loudness = 0.0f;
    for (const Voice& v : voices) {
      const float c = v.trace->confidence[i];
      if (c < v.trace->gate) continue;
      const auto [re, im] = grid_values(*v.trace)[i];
      const std::complex<float> h = filters_at(*v.strip, f[i]);
      const std::complex<float> e =
          with_eq ? v.strip->eq_at(v.trace->position, f[i]) : std::complex<float>{1.0f, 0.0f};
      sum += v.a * std::complex<float>{re, im} * h * e * lag(f[i], v.tau);
      // Weights leave out EQ and the trace's own level: weights 1 and 0.5 with confidences 0.9 and
      // 0.6 give 1.2 / 1.5 = 0.8.
      const float m = std::abs(v.a) * std::abs(h);
      weighted += c * m;
      loudness += m;
    }
    points[i] = {sum, loudness > 0.0f ? weighted / loudness : 0.0f};
  }
  trace::Trace out = trace::Trace::make("Predicted", reference.fs, reference.delay_samples, points, gate);
  out.position = reference.position;
  return out;
}

}  // namespace engine::design
