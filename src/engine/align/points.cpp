/*
 * Turns two traces into the lists of grid points an alignment works on. confident builds the base
 * list from the gates, overlap and overlap_with thin it by comparing levels, and pairs_of fetches
 * both responses for whichever list it is given. Lists built here keep rising grid order, which
 * overlap needs to read the frequency span off the first and last entry.
 */
#include "src/engine/align/points.hpp"

#include <algorithm>
#include <cmath>

#include "src/engine/design/strip_path.hpp"
#include "src/engine/tf/grid.hpp"

namespace engine::align {

namespace {

constexpr float LEVEL_FLOOR = 1e-9f;
// The overlap tries these level tolerances in turn.
constexpr float TOLERANCES_DB[] = {10.0f, 15.0f, 20.0f};
constexpr std::size_t FEWEST_POINTS = 8;
constexpr float NARROWEST_SPAN_HZ = 15.0f;
constexpr float THIRD_OCTAVE = 1.26f;

// Grid points both traces hold values and confidences for.
std::size_t common_points(const trace::Trace& a, const trace::Trace& b) {
  // The shortest of the arrays sets the limit, so a trace with a partial grid is not read past its
  // end, and one without values gives empty lists.
  return std::min({tf::GRID_POINTS, design::grid_values(a).size(), design::grid_values(b).size(),
                   a.confidence.size(), b.confidence.size()});
}

}  // namespace

bool has_grid(const trace::Trace& t) {
  return design::grid_values(t).size() >= tf::GRID_POINTS && t.confidence.size() >= tf::GRID_POINTS;
}

std::complex<float> response_at(const trace::Trace& t, std::size_t k) {
  const auto& [re, im] = design::grid_values(t)[k];
  return {re, im};
}

// The floor keeps the logarithm finite: a zero response reads as -180 dB.
float level_db(std::complex<float> h) { return 20.0f * std::log10(std::max(std::abs(h), LEVEL_FLOOR)); }

Points confident(const trace::Trace& a, const trace::Trace& b) {
  Points out;
  const std::size_t n = common_points(a, b);
  for (std::size_t k = 0; k < n; ++k) {
    if (a.confidence[k] >= a.gate && b.confidence[k] >= b.gate)
      out.push_back({k, std::fmin(a.confidence[k], b.confidence[k])});
  }
  return out;
}

Points overlap_with(const trace::Trace& a, const trace::Trace& b, const Criterion& accept) {
  Points out;
  for (const Weighted& p : confident(a, b)) {
    // The criterion's weight replaces the confidence passed to it, so it can rescale a point as
    // well as refuse it.
    if (auto w = accept(level_db(response_at(a, p.k)), level_db(response_at(b, p.k)), p.w))
      out.push_back({p.k, *w});
  }
  return out;
}

std::optional<Overlap> overlap(const trace::Trace& a, const trace::Trace& b) {
  if (a.fs != b.fs || a.fs == 0 || !has_grid(a) || !has_grid(b)) return std::nullopt;
  const auto& f = tf::point_freq();
  // The level difference of each confident point, once for all tolerances.
  const Points both = confident(a, b);
  // apart[i] belongs to both[i]. Levels of -20 and -32 dB lie 12 dB apart, so that point is left
  // out at the 10 dB tolerance and enters at 15 dB.
  std::vector<float> apart(both.size());
  for (std::size_t i = 0; i < both.size(); ++i)
    apart[i] = std::abs(level_db(response_at(a, both[i].k)) - level_db(response_at(b, both[i].k)));
  std::optional<Overlap> fallback;
  for (const float tolerance : TOLERANCES_DB) {
    Points points;
    for (std::size_t i = 0; i < both.size(); ++i)
      if (apart[i] <= tolerance) points.push_back(both[i]);
    if (points.empty()) continue;
    const float lo = f[points.front().k];
    const float hi = f[points.back().k];
    if (points.size() < FEWEST_POINTS || !(hi - lo >= NARROWEST_SPAN_HZ)) continue;
    Overlap found{std::move(points), lo, hi};
    // Eight points from 100 to 120 Hz pass the 15 Hz test, but 120 / 100 = 1.2 falls short of
    // 1.26. They are kept only as a fallback, which a later, wider tolerance overwrites.
    if (hi / lo >= THIRD_OCTAVE) return found;
    fallback = std::move(found);
  }
  return fallback;
}

std::vector<Pair> pairs_of(const trace::Trace& a, const trace::Trace& b, std::span<const Weighted> points) {
  const std::size_t n = common_points(a, b);
  std::vector<Pair> out;
  out.reserve(points.size());
  for (const Weighted& p : points) {
    // Points beyond either trace are left out, so the result can be shorter than the list; match
    // entries by k, not by position.
    if (p.k < n) out.push_back({p.k, response_at(a, p.k), response_at(b, p.k), p.w});
  }
  return out;
}

}  // namespace engine::align
