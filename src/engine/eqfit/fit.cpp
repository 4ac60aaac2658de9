/*
 * Levels the target against the house curve, lets the shaping and then the bands correct what
 * remains, and gathers the curves and figures of the result. The stages share one FitSpan that
 * only views the local residual r and weights w, so a change to r between stages reaches the next
 * one. The order matters: the fitted shaping is added to r before bands are placed, so the bands
 * correct only what it leaves.
 */
#include "src/engine/eqfit/fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/fit_error.hpp"
#include "src/engine/eqfit/fit_stages.hpp"

namespace engine::eqfit {

namespace {

// Seat agreement from the spread: at most 0.5 from 9 dB of spread up.
constexpr float DISAGREEING = 0.5f;

float sum(std::span<const float> v) {
  float s = 0.0f;
  for (float x : v) s += x;
  return s;
}

float weighted_mean(std::span<const float> w, std::span<const float> v, float total) {
  float s = 0.0f;
  for (std::size_t j = 0; j < v.size(); ++j) s += w[j] * v[j];
  return s / total;
}

// Runs of points where the seats disagree, kept where they reach into split ... hi.
std::vector<std::pair<float, float>> disagreeing(const Target& t, std::size_t points, float split, float hi) {
  std::vector<std::pair<float, float>> spans;
  std::optional<std::size_t> start;
  const auto close = [&](std::size_t last) {
    const float from = t.freq[*start];
    const float to = t.freq[last];
    // A run is kept or dropped whole, so a kept one may start below the split or end above hi.
    if (from <= hi && to >= split) spans.push_back({from, to});
    start.reset();
  };
  for (std::size_t k = 0; k < points; ++k) {
    // A point without a spread value counts as agreeing and ends a run.
    const float spread = k < t.spread.size() ? t.spread[k] : 0.0f;
    const bool apart = std::clamp(2.0f - spread / 6.0f, 0.0f, 1.0f) <= DISAGREEING;
    if (apart && !start) start = k;
    if (!apart && start) close(k - 1);
  }
  if (start) close(points - 1);
  return spans;
}

}  // namespace

std::optional<Fit> fit_leveled(const Target& target, unsigned count, House house, bool shelves,
                               const Shaping& shaping, std::span<const Band> bands, float max_boost_db,
                               float split_hz, float lo_hz, float hi_hz, FitWhat what) {
  const std::size_t points = std::min({target.freq.size(), target.db.size(), target.weight.size()});
  const std::span<const float> freq(target.freq.data(), points);
  const float lo = std::min(lo_hz, split_hz);
  const float hi = hi_hz;
  const float limit = max_boost_db;

  // Weights in range, and the target against the house curve.
  std::vector<float> w(points, 0.0f);
  std::vector<float> d(points);
  for (std::size_t j = 0; j < points; ++j) {
    // Points out of range keep weight 0 but stay in the lists, since the result curves cover every
    // point.
    if (lo <= freq[j] && freq[j] <= hi) w[j] = target.weight[j];
    d[j] = target.db[j] - house.db_at(freq[j]);
  }
  const float w1 = sum(w);
  // Written negated so that a NaN sum also returns nothing instead of being divided by.
  if (!(w1 > 0.0f)) return std::nullopt;

  // Dips deeper than the boost limit cannot be filled: they lose weight.
  const float level = weighted_mean(w, d, w1);
  // The fade's width in dB: with a limit of 6 it is 3, so a dip 6 dB below the level keeps its
  // weight, 7.5 dB keeps half and 9 dB none.
  const float t = std::max(limit / 2.0f, 1.0f);
  for (std::size_t j = 0; j < points; ++j)
    w[j] *= std::clamp(1.0f - ((level - d[j]) - limit) / t, 0.0f, 1.0f);
  const float w2 = sum(w);
  if (!(w2 > 0.0f)) return std::nullopt;

  // The mean is taken again because the deep dips now pull on it less.
  const float l2 = weighted_mean(w, d, w2);
  std::vector<float> r(points);
  for (std::size_t j = 0; j < points; ++j) r[j] = d[j] - l2;
  Fit fit;
  fit.rms_before = std::sqrt(detail::error_of_eq(r, w, std::vector<float>(points, 0.0f), false, limit) / w2);

  std::vector<float> row(points);
  if (!what.bands)
    for (const Band& b : bands) {
      // Bands that stay go into r first, so the shaping is fitted around them.
      band_row(b, freq, row);
      for (std::size_t j = 0; j < points; ++j) r[j] += row[j];
    }

  FitSpan span{freq, r, w, limit, lo, hi, split_hz};
  fit.shaping = fit_shaping(shaping, what, span);
  const std::vector<float> shaped = shaping_row(fit.shaping, freq);
  for (std::size_t j = 0; j < points; ++j) r[j] += shaped[j];
  // The shaping, and any kept bands, shift the mean; this shift is taken out here and joins l2 in
  // level_db.
  const float l3 = weighted_mean(w, r, w2);
  for (float& v : r) v -= l3;

  if (what.bands) {
    fit.bands = place_bands(count, shelves, span);
    if (!fit.bands.empty()) prune(fit.bands, span, w2);
  } else {
    fit.bands.assign(bands.begin(), bands.end());
  }

  fit.level_db = l2 + l3;
  fit.house = house;
  fit.target = target;
  fit.disagree = disagreeing(target, points, split_hz, hi);
  std::vector<float> eq = shaped;
  for (const Band& b : fit.bands) {
    band_row(b, freq, row);
    for (std::size_t j = 0; j < points; ++j) eq[j] += row[j];
  }
  std::vector<float> u(points);
  for (std::size_t j = 0; j < points; ++j) {
    fit.corrected.push_back({freq[j], target.db[j] + eq[j], 0.0f, target.weight[j]});
    fit.eq.push_back({freq[j], eq[j], 0.0f, 1.0f});
    // Built afresh from the target, without the bands: error() adds their rows itself, and r may
    // already hold them.
    u[j] = target.db[j] - fit.level_db - house.db_at(freq[j]) + shaped[j];
  }
  // Divided by the same w2 as rms_before, so the two figures compare.
  fit.rms_after = std::sqrt(error(u, w, freq, fit.bands, limit, false) / w2);
  fit.weights = std::move(w);
  return fit;
}

}  // namespace engine::eqfit
