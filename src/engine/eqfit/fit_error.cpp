/*
 * Scores an EQ by how unevenly it leaves the residual. Bands become rows of dB values, the rows
 * are summed into one curve, and error_of_eq judges that curve. Both public functions end there,
 * so the limit and penalty rules sit in one place.
 */
#include "src/engine/eqfit/fit_error.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "src/engine/eqfit/band_row.hpp"

namespace engine::eqfit {

namespace {

constexpr float BOOST_PENALTY = 0.1f;

}  // namespace

// `eq` is read through a raw pointer, so it must hold at least n values.
float detail::error_of_eq(std::span<const float> residual, std::span<const float> weights,
                          std::span<const float> eq, bool boost_check, float limit) {
  const std::size_t n = std::min(residual.size(), weights.size());
  const float* w = weights.data();
  const float* e = eq.data();
  const float* r = residual.data();
  if (boost_check) {
    // Violations are counted without leaving the loop early; points of weight 0 may exceed the
    // limit.
    int broken = 0;
    for (std::size_t j = 0; j < n; ++j) broken += (w[j] > 0.0f) & (e[j] > limit + LIMIT_TOLERANCE_DB);
    if (broken != 0) return std::numeric_limits<float>::infinity();
  }
  // Four running sums side by side in one vector each: this runs for every trial move of the fit.
  using V4 = float __attribute__((vector_size(16)));
  const auto load = [](const float* p) {
    V4 v;
    // Copying the bytes lets p start at any float, where a vector pointer would need alignment.
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  const V4 zero{};
  // Adding a scalar spreads it over all four lanes; 0 switches the penalty off without a branch in
  // the loop.
  const V4 factor = zero + (boost_check ? BOOST_PENALTY : 0.0f);
  V4 s0{}, s1{}, s2{}, pen{};
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const V4 wv = load(w + j);
    const V4 ev = load(e + j);
    const V4 v = ev + load(r + j);
    const V4 boost = ev > zero ? ev : zero;
    s0 += wv;
    s1 += wv * v;
    s2 += wv * v * v;
    pen += factor * wv * boost * boost;
  }
  float t0 = 0.0f, t1 = 0.0f, t2 = 0.0f, penalty = 0.0f;
  for (int k = 0; k < 4; ++k) {
    t0 += s0[k];
    t1 += s1[k];
    t2 += s2[k];
    penalty += pen[k];
  }
  // The points left after the groups of four: with n = 10 these are 8 and 9.
  for (; j < n; ++j) {
    const float v = e[j] + r[j];
    const float boost = e[j] > 0.0f ? e[j] : 0.0f;
    t0 += w[j];
    t1 += w[j] * v;
    t2 += w[j] * v * v;
    penalty += factor[0] * w[j] * boost * boost;
  }
  // Without weight there is no mean to divide for.
  if (!(t0 > 0.0f)) return t2;
  // The squared deviation from the mean in one pass: values 1 and 3 of weight 1 give 10 - 4 * 4 /
  // 2 = 2. Rounding could push it just below 0, hence the max.
  return penalty + std::max(t2 - t1 * t1 / t0, 0.0f);
}

float error_rows(std::span<const float> residual, std::span<const float> weights,
                 std::span<const std::vector<float>> rows, bool boost_check, float limit) {
  const std::size_t n = std::min(residual.size(), weights.size());
  std::vector<float> eq(n, 0.0f);
  for (std::size_t j = 0; j < n; ++j)
    for (const auto& row : rows) eq[j] += row[j];
  return detail::error_of_eq(residual, weights, eq, boost_check, limit);
}

float error(std::span<const float> residual, std::span<const float> weights, std::span<const float> freqs,
            std::span<const Band> bands, float limit, bool boost_check) {
  const std::size_t n = std::min({residual.size(), weights.size(), freqs.size()});
  std::vector<std::vector<float>> rows(bands.size(), std::vector<float>(n));
  for (std::size_t b = 0; b < bands.size(); ++b) band_row(bands[b], freqs.first(n), rows[b]);
  return error_rows(residual.first(n), weights.first(n), rows, boost_check, limit);
}

}  // namespace engine::eqfit
