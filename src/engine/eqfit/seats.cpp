/*
 * Combines the seats' traces into one curve in target, after seat_levels has found how far each
 * trace sits above or below their common level. With those offsets taken out, each grid point
 * yields a weighted value and a weight, both scaled by how well the seats agree. A second pass
 * sums each over neighbouring points and divides the two. confidence_weight decides in both
 * functions which readings count.
 */
#include "src/engine/eqfit/seats.hpp"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <limits>

#include "src/engine/tf/grid.hpp"

namespace engine::eqfit {

namespace {

constexpr std::size_t points = tf::GRID_POINTS;

// The point's coherence when it reaches the trace's gate, else 0 (also for a missing point or
// a coherence that is not a number).
float confidence_weight(const trace::Trace& t, std::size_t k) {
  if (k >= t.points.size()) return 0.0f;
  const float c = t.points[k].coherence;
  return c >= t.gate ? c : 0.0f;
}

// Full weight up to 6 dB of spread, none from 12 dB.
float agreement(float spread) { return std::clamp(2.0f - spread / 6.0f, 0.0f, 1.0f); }

// One confident seat at one grid point: its level less its offset, and its confidence.
struct Seat {
  float v;
  float w;
};

}  // namespace

// Each trace is averaged with the same weights, the lowest confidence at each point, so the
// offsets show differences in level and not in coverage.
std::vector<float> seat_levels(std::span<const trace::Trace> seats) {
  if (seats.empty()) return {};
  const auto& f = tf::point_freq();
  std::vector<float> level(seats.size(), 0.0f);
  float total = 0.0f;
  for (std::size_t k = 0; k < points; ++k) {
    if (f[k] < 40.0f || f[k] > 16000.0f) continue;
    float c = std::numeric_limits<float>::infinity();
    for (const auto& t : seats) c = std::min(c, confidence_weight(t, k));
    if (!(c > 0.0f)) continue;
    total += c;
    // c above 0 means that no trace lacks point k, so the index holds for each of them.
    for (std::size_t t = 0; t < seats.size(); ++t) level[t] += c * seats[t].points[k].mag_db;
  }
  // With no shared point the total is 0; this floor makes the quotient 0 instead of 0 / 0.
  const float w = std::max(total, std::numeric_limits<float>::min());
  float mean = 0.0f;
  for (float& l : level) mean += l /= w;
  mean /= static_cast<float>(seats.size());
  for (float& l : level) l -= mean;
  return level;
}

Target target(std::span<const trace::Trace> seats) {
  const auto& f = tf::point_freq();
  Target out{{f.begin(), f.end()},
             std::vector<float>(points, 0.0f),
             std::vector<float>(points, 0.0f),
             std::vector<float>(points, 0.0f)};
  const std::vector<float> offsets = seat_levels(seats);
  const std::size_t used = std::min(seats.size(), offsets.size());
  std::vector<float> value(points, 0.0f);   // V: agreement-weighted value
  std::vector<float> weight(points, 0.0f);  // A: agreement-weighted confidence
  std::vector<Seat> found;
  for (std::size_t k = 0; k < points; ++k) {
    found.clear();
    for (std::size_t t = 0; t < used; ++t) {
      const float w = confidence_weight(seats[t], k);
      if (w > 0.0f) found.push_back({seats[t].points[k].mag_db - offsets[t], w});
    }
    if (found.empty()) continue;
    float sum_w = 0.0f;
    float lo = found.front().v;
    float hi = found.front().v;
    for (const Seat& s : found) {
      sum_w += s.w;
      lo = std::min(lo, s.v);
      hi = std::max(hi, s.v);
    }
    out.spread[k] = hi - lo;
    const float a = agreement(out.spread[k]);
    // A spread of 9 dB gives 2 - 9 / 6 = 0.5 and halves the point's pull on the curve.
    weight[k] = sum_w * a;
    if (found.size() <= 2) {
      float sum_wv = 0.0f;
      for (const Seat& s : found) sum_wv += s.w * s.v;
      value[k] = a * sum_wv;
      continue;
    }
    // The weighted median: one odd seat cannot pull the curve.
    std::ranges::sort(found, [](const Seat& x, const Seat& y) { return std::strong_order(x.v, y.v) < 0; });
    // Weights 0.5, 0.9 and 0.6 in level order sum to 2: the running sum goes 0.5, 1.4 and stops at
    // the second seat, past the half of 1.
    float median = 0.0f;
    float running = 0.0f;
    for (const Seat& s : found) {
      running += s.w;
      if (running >= sum_w / 2.0f) {
        median = s.v;
        break;
      }
    }
    value[k] = a * sum_w * median;
  }

  const float n = static_cast<float>(seats.size());
  for (std::size_t k = 0; k < points; ++k) {
    const std::size_t first = k < 2 ? 0 : k - 2;
    const std::size_t last = std::min(k + 2, points - 1);
    float sum_v = 0.0f;
    float sum_a = 0.0f;
    for (std::size_t j = first; j <= last; ++j) {
      sum_v += value[j];
      sum_a += weight[j];
    }
    // A window without weight keeps 0 dB and weight 0; with no seats this also skips the division
    // by n = 0.
    if (!(sum_a > 0.0f)) continue;
    out.db[k] = sum_v / sum_a;
    // Dividing by the number of seats given lowers the weight where some are not confident.
    out.weight[k] = sum_a / static_cast<float>(last - first + 1) / n;
  }
  return out;
}

}  // namespace engine::eqfit
