/*
 * Tries whole-sample shifts of b against a in both polarities and reports the one that pick
 * chooses. The overlap of the two traces supplies the weighted points from which Search rates a
 * shift, while their confident points form its second input. The rated candidates then serve
 * twice: for the choice itself and for the alternatives close to the top score. Around the chosen
 * shift the code measures how much a small timing error costs, and it rebuilds the complex sum
 * over the whole grid, not just over the overlap.
 */
#include "src/engine/align/align.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "src/engine/align/pick.hpp"
#include "src/engine/align/points.hpp"
#include "src/engine/align/samples.hpp"
#include "src/engine/align/search.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/points.hpp"

namespace engine::align {

namespace {

constexpr float RATIO_FLOOR = 1e-9f;
// Keeps the division finite when the energy is zero; RATIO_FLOOR does the same for the logarithm,
// so a score of 0 reads as -90 dB instead of minus infinity.
constexpr float ENERGY_FLOOR = 1e-12f;
constexpr float QUARTER_PERIOD = 0.25f;
constexpr float EIGHTH_PERIOD = 0.125f;

float ratio_db(float num, float den) {
  return 10.0f * std::log10(std::max(num / std::max(den, ENERGY_FLOOR), RATIO_FLOOR));
}

// Flipping b changes only the sign of the cross term, so one correlation r serves both polarities:
// energy 2 and r 0.5 give 3 as is and 1 flipped. The clamp stops rounding from yielding a negative
// power.
float sum_power(float energy, float r, bool flip) { return std::max(energy + 2.0f * (flip ? -r : r), 0.0f); }

// The weighted mean log frequency of the overlap.
float centre_hz(const Overlap& ov) {
  const auto& f = tf::point_freq();
  float sw = 0, swl = 0;
  for (const Weighted& p : ov.points) {
    sw += p.w;
    swl += p.w * std::log(f[p.k]);
  }
  return sw > 0 ? std::exp(swl / sw) : std::sqrt(ov.lo_hz * ov.hi_hz);
}

}  // namespace

std::optional<Alignment> align(const trace::Trace& a, const trace::Trace& b) {
  const auto ov = overlap(a, b);
  if (!ov) return std::nullopt;
  const Search search = Search::make(pairs_of(a, b, ov->points), pairs_of(a, b, confident(a, b)));
  const auto fs = static_cast<float>(a.fs);
  const double offset = static_cast<double>(b.delay_samples) - static_cast<double>(a.delay_samples);
  const std::int64_t limit = trunc_samples(LIMIT_MS / 1000.0f * fs);

  const std::vector<Score> scores = search.scores(offset, fs, -limit, limit);
  std::vector<Candidate> candidates;
  candidates.reserve(2 * scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // Score i belongs to shift i - limit: at 48 kHz the limit is 1920 samples, so index 0 stands
    // for -1920.
    const std::int64_t d = -limit + static_cast<std::int64_t>(i);
    for (const bool flip : {false, true})
      candidates.push_back({d, flip, sum_power(search.energy, scores[i].r, flip), scores[i].c});
  }
  const auto chosen = pick(candidates);
  if (!chosen) return std::nullopt;

  const float fc = centre_hz(*ov);
  float top = 0;
  for (const Candidate& c : candidates) top = std::max(top, c.score);
  std::vector<Candidate> near;
  for (const Candidate& c : candidates)
    if (c.score >= NEAR_BEST * top) near.push_back(c);
  std::stable_sort(near.begin(), near.end(),
                   [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
  Alignment out;
  const float quarter = QUARTER_PERIOD * fs / fc;
  const auto apart = [quarter](std::int64_t x, std::int64_t y) {
    return static_cast<float>(std::abs(x - y)) > quarter;
  };
  for (const Candidate& c : near) {
    if (!apart(c.d, chosen->d)) continue;
    // Since near runs from best to worst, the strongest candidate of a cluster is kept and its
    // neighbours are dropped. Polarity plays no part in the distance.
    const bool clear = std::all_of(out.alternatives.begin(), out.alternatives.end(), [&](const auto& alt) {
      return apart(c.d, trunc_samples(alt.first / 1000.0f * fs));
    });
    if (clear) out.alternatives.emplace_back(static_cast<float>(c.d) / fs * 1000.0f, c.flip);
  }

  // At least one sample, so that both probes differ from the chosen shift. At 48 kHz and a 100 Hz
  // centre, q is 60 samples, or 1.25 ms.
  const std::int64_t q = std::max<std::int64_t>(1, round_samples(EIGHTH_PERIOD / fc * fs));
  const float worst =
      std::min(sum_power(search.energy, search.score(offset, fs, chosen->d - q).r, chosen->flip),
               sum_power(search.energy, search.score(offset, fs, chosen->d + q).r, chosen->flip));

  const auto& f = tf::point_freq();
  // The bulk delay difference belongs in tau because the search rated its shifts relative to the
  // same offset.
  const double tau = (offset + static_cast<double>(chosen->d)) / static_cast<double>(fs);
  std::vector<tf::GridValue> sum(tf::GRID_POINTS);
  for (std::size_t k = 0; k < tf::GRID_POINTS; ++k) {
    const double theta = -2.0 * std::numbers::pi * static_cast<double>(f[k]) * tau;
    std::complex<float> moved = response_at(b, k) * std::complex<float>(std::polar(1.0, theta));
    if (chosen->flip) moved = -moved;
    sum[k] = {response_at(a, k) + moved, std::fmin(a.confidence[k], b.confidence[k])};
  }

  out.points = tf::points_of(sum);
  out.count = ov->points.size();
  out.delay_ms = static_cast<float>(chosen->d) / fs * 1000.0f;
  out.gain_db = ratio_db(chosen->score, search.energy);
  out.loss_db = ratio_db(worst, chosen->score);
  out.tolerance_ms = static_cast<float>(q) / fs * 1000.0f;
  out.lo_hz = ov->lo_hz;
  out.hi_hz = ov->hi_hz;
  out.flip = chosen->flip;
  out.at_limit = limit <= std::abs(chosen->d);
  return out;
}

}  // namespace engine::align
