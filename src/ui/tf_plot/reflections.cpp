#include "src/ui/tf_plot/reflections.hpp"

#include <algorithm>
#include <cmath>

namespace ui::tf_plot {

namespace {

constexpr float LOWEST_SHARE_OF_PERIOD = 0.25f;
constexpr std::size_t MIN_NEIGHBOURS = 8;
constexpr float SINGULAR = 1e-9f;
constexpr float NORM_FLOOR = 1e-6f;
constexpr float TWO_PI = 6.2831855f;

// The comb's cosine and sine at every point, computed once per reflection.
struct Comb {
  std::vector<float> cos, sin;
};

// The ripple at point k of a delay with period `period` Hz, fitted on the points around it.
// `candidates` are the indexes (ascending) of the points that may take part: every point that
// meets the coherence threshold, or, on a curve sorted by frequency, just the window of them
// around k; either way only points within one period of k count, in index order. `all_near`:
// the candidates are that window, so none needs checking.
Fit fit_at(std::span<const engine::tf::Point> curve, std::size_t k, float period, const Comb& comb,
           std::span<const std::size_t> candidates, bool all_near) {
  const float fk = curve[k].freq;
  if (fk < LOWEST_SHARE_OF_PERIOD * period) return {};
  auto near = [&](std::size_t j) { return all_near || std::fabs(curve[j].freq - fk) <= period; };
  const auto neighbours =
      all_near ? candidates.size() : static_cast<std::size_t>(std::count_if(candidates.begin(), candidates.end(), near));
  if (neighbours < MIN_NEIGHBOURS) return {};

  // The level's trend around k: a weighted least-squares quadratic in u.
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  for (std::size_t j : candidates) {
    if (!near(j)) continue;
    const auto& p = curve[j];
    const float u = (p.freq - fk) / period;
    const float w = p.freq;
    const float u2 = u * u;
    s0 += w;
    s1 += w * u;
    s2 += w * u2;
    s3 += w * u2 * u;
    s4 += w * u2 * u2;
    t0 += w * p.mag_db;
    t1 += w * p.mag_db * u;
    t2 += w * p.mag_db * u2;
  }
  auto det3 = [](float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  };
  const float det = det3(s0, s1, s2, s1, s2, s3, s2, s3, s4);
  float a = 0, b = 0, c = 0;
  if (std::fabs(det) < std::max(s0, 1.0f) * SINGULAR) {
    a = s0 > 0 ? t0 / s0 : 0.0f;
  } else {
    a = det3(t0, s1, s2, t1, s2, s3, t2, s3, s4) / det;
    b = det3(s0, t0, s2, s1, t1, s3, s2, t2, s4) / det;
    c = det3(s0, s1, t0, s1, s2, t1, s2, s3, t2) / det;
  }

  // The remainder projected on the comb's cosine and sine.
  float cs = 0, sn = 0, ncc = 0, nss = 0;
  for (std::size_t j : candidates) {
    if (!near(j)) continue;
    const auto& p = curve[j];
    const float u = (p.freq - fk) / period;
    const float w = p.freq;
    const float r = p.mag_db - (a + b * u + c * u * u);
    const float co = comb.cos[j], si = comb.sin[j];
    cs += w * r * co;
    sn += w * r * si;
    ncc += w * co * co;
    nss += w * si * si;
  }
  const float cp = cs / std::max(ncc, NORM_FLOOR);
  const float sp = sn / std::max(nss, NORM_FLOOR);
  return {std::sqrt(cp * cp + sp * sp), std::atan2(sp, cp)};
}

}  // namespace

std::size_t strongest(std::span<const engine::tf::Arrival> arrivals) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    if (std::strong_order(arrivals[i].db, arrivals[best].db) >= 0) best = i;
  return best;
}

float removal_db(const Fit& fit, float hz, float tau) {
  const float g = std::min(fit.amplitude / DB_PER_NEPER, MAX_REFLECTION_RATIO);
  const float theta = TWO_PI * hz * tau - fit.phase;
  const float re = 1.0f + g * std::cos(theta);
  const float im = g * std::sin(theta);
  return -20.0f * std::log10(std::sqrt(re * re + im * im));
}

Reflections reflections_out(std::span<const engine::tf::Point> points,
                            std::span<const engine::tf::Arrival> arrivals, float threshold) {
  Reflections out{{}, {points.begin(), points.end()}};
  if (arrivals.empty()) return out;
  const float first_ms = arrivals[strongest(arrivals)].ms;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < arrivals.size(); ++i)
    if (arrivals[i].ms - first_ms > 0) order.push_back(i);
  // Loudest first. A NaN level counts as the loudest, as it does for the strongest arrival;
  // a plain comparison would not be an ordering the sort may rely on.
  auto louder = [&](std::size_t x, std::size_t y) {
    const float a = arrivals[x].db, b = arrivals[y].db;
    return std::isnan(a) ? !std::isnan(b) : !std::isnan(b) && a > b;
  };
  std::stable_sort(order.begin(), order.end(), louder);
  if (order.size() > MAX_REFLECTIONS) order.resize(MAX_REFLECTIONS);

  out.fits.assign(arrivals.size(), std::vector<Fit>(points.size()));
  // Curves on a grid rise in frequency; any other order (or a NaN frequency) is scanned whole.
  const bool sorted =
      std::none_of(points.begin(), points.end(), [](const auto& p) { return std::isnan(p.freq); }) &&
      std::is_sorted(points.begin(), points.end(),
                     [](const auto& x, const auto& y) { return x.freq < y.freq; });
  auto& curve = out.cleaned;
  for (std::size_t r : order) {
    const float tau = (arrivals[r].ms - first_ms) / 1000.0f;
    const float period = 1.0f / tau;
    auto& fits = out.fits[r];
    Comb comb{std::vector<float>(curve.size()), std::vector<float>(curve.size())};
    for (std::size_t j = 0; j < curve.size(); ++j) {
      const float theta = TWO_PI * curve[j].freq * tau;
      comb.cos[j] = std::cos(theta);
      comb.sin[j] = std::sin(theta);
    }
    std::vector<std::size_t> candidates;
    for (std::size_t j = 0; j < curve.size(); ++j)
      if (curve[j].coherence >= threshold) candidates.push_back(j);
    if (sorted) {
      // The points within one period of k are a window of the candidates that slides up with
      // k: a difference of sorted floats grows with the frequency on each side of k.
      std::size_t lo = 0, hi = 0;
      for (std::size_t k = 0; k < curve.size(); ++k) {
        const float fk = curve[k].freq;
        while (lo < candidates.size() && curve[candidates[lo]].freq < fk &&
               !(std::fabs(curve[candidates[lo]].freq - fk) <= period))
          ++lo;
        hi = std::max(hi, lo);
        while (hi < candidates.size() &&
               (curve[candidates[hi]].freq <= fk || std::fabs(curve[candidates[hi]].freq - fk) <= period))
          ++hi;
        fits[k] = fit_at(curve, k, period, comb, std::span(candidates).subspan(lo, hi - lo), true);
      }
    } else {
      for (std::size_t k = 0; k < curve.size(); ++k) fits[k] = fit_at(curve, k, period, comb, candidates, false);
    }
    // Later, weaker reflections are fitted on the curve without this one.
    for (std::size_t k = 0; k < curve.size(); ++k)
      if (fits[k] != Fit{}) curve[k].mag_db += removal_db(fits[k], curve[k].freq, tau);
  }
  return out;
}

std::vector<float> reflection_db(std::span<const engine::tf::Point> points,
                                 std::span<const engine::tf::Arrival> arrivals, float threshold) {
  const auto cleaned = reflections_out(points, arrivals, threshold).cleaned;
  std::vector<float> out(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) out[k] = cleaned[k].mag_db - points[k].mag_db;
  return out;
}

}  // namespace ui::tf_plot
