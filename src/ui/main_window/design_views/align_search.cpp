/*
 * Answers how a source A should be set against a reference B, with one search per mode. Each
 * search takes the used traces of both, applies the strips' processing, compares them and returns
 * candidates with a result sentence; missing measurements, filters or overlap come back as failure
 * text. Level and delay look at the current position alone, while delay_all and crossover work on
 * the pairs from raw_pairs. Pairs go to the aligner with B first and A second, and the sign of a
 * delay rests on that order: positive delays A.
 */
#include "src/ui/main_window/design_views/align_search.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include <fmt/format.h>

#include "src/engine/align/crossover.hpp"
#include "src/engine/align/multi.hpp"
#include "src/engine/align/points.hpp"
#include "src/engine/design/processed.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"

namespace ui::main_window {

namespace {

using engine::trace::Trace;
using Failure = std::unexpected<std::string>;

constexpr float LEVEL_THRESHOLDS_DB[] = {10, 15, 20};
constexpr float LEAST_FILTER_PRODUCT = 0.05f;
constexpr std::size_t LEAST_BAND_POINTS = 8;
constexpr float LEAST_BAND_HZ = 15;
constexpr float LEAST_BAND_RATIO = 1.26f;
constexpr float WIDE_BAND_RATIO = 4;
constexpr int CORNER_STEPS_PER_OCTAVE = 6;
constexpr float CORNER_DISTINCT_OCTAVES = 0.2f;
constexpr std::size_t MOST_CORNER_PAIRS = 4;
constexpr float AS_GOOD_DB = 0.3f;
constexpr std::size_t MOST_OTHER_DELAYS = 3;

constexpr std::string_view WIDE_BAND = " Wide band: set the strips' crossovers to bound it.";
constexpr std::string_view NEED_FILTERS =
    "Switch on the HP of the upper source and the LP of the lower one, with the filter types you want";
constexpr std::string_view NEED_CORNERS = "Set the two corners roughly first; the search runs an octave either side of them";

Failure need_here(const std::string& b, const std::string& a) {
  return Failure(fmt::format("Need {} and {} measured at this position", b, a));
}
Failure no_overlap() { return Failure(std::string(NO_OVERLAP)); }

// Both used traces here carry their grid values; the searches read nothing else.
bool both_gridded(const SearchInputs& in, const std::string& a, const std::string& b) {
  // Dereferences both traces unchecked, so the caller must already know that each source has one
  // here. level and delay ask only after processed has answered for both.
  return engine::align::has_grid(*used_trace(in.traces, a, in.position)) &&
         engine::align::has_grid(*used_trace(in.traces, b, in.position));
}

std::optional<Trace> processed(const SearchInputs& in, const std::string& name, bool filters) {
  return processed_at(in.traces, in.design, in.position, name, filters);
}

// The combined magnitude of a strip's high-pass and low-pass at one frequency, used as a weight by
// level.
float filter_product(const engine::design::Source& s, float f) {
  return std::abs(s.hp.response(false, f) * s.lp.response(true, f));
}

std::string flipped(bool flip, const std::string& a) { return flip ? fmt::format(", {} flipped", a) : std::string(); }

std::expected<SearchResult, std::string> level(const SearchInputs& in, const std::string& a, const std::string& b) {
  // The filters are left out of the traces and come back below as the weight m. Levels are thus
  // compared unfiltered, while frequencies that the strips cut count for little.
  const auto tb = processed(in, b, false), ta = processed(in, a, false);
  if (!tb || !ta) return need_here(b, a);
  if (tb->fs != ta->fs || tb->fs == 0 || !both_gridded(in, a, b)) return no_overlap();
  const auto sb = strip_in(in.design, b), sa = strip_in(in.design, a);
  const auto& f = engine::tf::point_freq();
  struct Point {
    std::size_t i;
    float w;
  };
  // Starts with the strictest level difference and widens it only when too few points or too
  // narrow a band remain; the first threshold that gives a usable band decides the answer.
  for (float threshold : LEVEL_THRESHOLDS_DB) {
    std::vector<Point> set;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const float cb = tb->confidence[i], ca = ta->confidence[i];
      // The negated comparisons here and below also drop a point whose confidence, level or weight
      // is NaN.
      if (!(cb >= tb->gate) || !(ca >= ta->gate)) continue;
      const float db_b = engine::align::level_db(engine::align::response_at(*tb, i));
      const float db_a = engine::align::level_db(engine::align::response_at(*ta, i));
      const float m = filter_product(sb, f[i]) * filter_product(sa, f[i]);
      if (!(std::fabs(db_b - db_a) <= threshold) || !(m >= LEAST_FILTER_PRODUCT)) continue;
      // The weight is the product of both strips' filters times the lower confidence: filters at
      // 0.5 each with confidences 0.9 and 0.6 give 0.25 * 0.6 = 0.15.
      set.push_back({i, m * std::min(ca, cb)});
    }
    if (set.size() < LEAST_BAND_POINTS) continue;
    const float lo = f[set.front().i], hi = f[set.back().i];
    // Both limits must hold: 50..62 Hz fails on width with 12 Hz, and 100..120 Hz fails on ratio
    // with 1.2. The ends are the first and last kept points, so there may be gaps between them.
    if (hi - lo < LEAST_BAND_HZ || hi / lo < LEAST_BAND_RATIO) continue;
    double sum_w = 0, sum = 0;
    for (const Point& p : set) {
      sum_w += p.w;
      sum += p.w * (engine::align::level_db(engine::align::response_at(*ta, p.i)) -
                    engine::align::level_db(engine::align::response_at(*tb, p.i)));
    }
    // The weights can add up to nothing if the gates let zero confidence through, and the mean
    // below divides by this sum.
    if (!(sum_w > 0)) return no_overlap();
    // The weighted mean of A minus B. The candidate carries the opposite sign because it is added
    // to A's gain: A 3 dB too loud yields -3 dB.
    const float d = static_cast<float>(sum / sum_w);
    return SearchResult{
        .candidates = {align_candidate::Level{-d, lo, hi}},
        .text = fmt::format("{} was {:+.1f} dB against {} over {}..{} Hz.{}", a, d, b, std::lround(lo), std::lround(hi),
                            hi / lo > WIDE_BAND_RATIO ? WIDE_BAND : ""),
        .alignment = std::nullopt,
    };
  }
  return no_overlap();
}

std::expected<SearchResult, std::string> delay(const SearchInputs& in, const std::string& a, const std::string& b) {
  // Unlike in level, the filters are applied, because their phase shift is part of how the two
  // sources sum.
  const auto tb = processed(in, b, true), ta = processed(in, a, true);
  if (!tb || !ta) return need_here(b, a);
  if (!both_gridded(in, a, b)) return no_overlap();
  auto found = engine::align::align(*tb, *ta);
  if (!found) return no_overlap();
  const auto& r = *found;
  std::vector<AlignCandidate> candidates{align_candidate::Delay{r.delay_ms, r.flip}};
  // The best delay is already in front, so at most four candidates result.
  for (std::size_t i = 0; i < r.alternatives.size() && i < MOST_OTHER_DELAYS; ++i)
    candidates.push_back(align_candidate::Delay{r.alternatives[i].first, r.alternatives[i].second});
  std::string suffix;
  if (r.at_limit) suffix += " Hit the search limit, do not trust this.";
  if (!r.alternatives.empty()) suffix += " Other delays sum the same, pick by geometry.";
  if (r.hi_hz / r.lo_hz > WIDE_BAND_RATIO) suffix += WIDE_BAND;
  // The sign picks the name and the figure is its size: -1.2 ms reads as B delayed 1.20 ms more. A
  // flip is reported on A whichever source is delayed.
  std::string text = fmt::format("{} delayed {:.2f} ms more{}. Sum {:+.1f} dB over {}..{} Hz, {} points, {:.1f} dB at ±{:.1f} ms.{}",
                                 r.delay_ms >= 0 ? a : b, std::fabs(r.delay_ms), flipped(r.flip, a), r.gain_db,
                                 std::lround(r.lo_hz), std::lround(r.hi_hz), r.count, r.loss_db, r.tolerance_ms, suffix);
  // r refers into found, so found may be moved out only now that the candidates and the text are
  // built.
  return SearchResult{std::move(candidates), std::move(text), std::move(found)};
}

// (B's trace, A's trace) at every position that has both, in the project's position order.
std::vector<engine::align::TracePair> raw_pairs(const SearchInputs& in, const std::string& a, const std::string& b) {
  // Holds copies of the unprocessed traces: delay_all overwrites its pairs in place, and crossover
  // processes the same pairs again for each choice of corners.
  std::vector<engine::align::TracePair> pairs;
  for (const auto& p : engine::trace::positions(in.traces)) {
    const Trace* tb = used_trace(in.traces, b, p);
    const Trace* ta = used_trace(in.traces, a, p);
    if (tb && ta) pairs.emplace_back(*tb, *ta);
  }
  return pairs;
}

std::expected<SearchResult, std::string> delay_all(const SearchInputs& in, const std::string& a, const std::string& b) {
  // The current position must have both traces even though the search covers all the pairs; the
  // count of positions is checked afterwards.
  if (!used_trace(in.traces, b, in.position) || !used_trace(in.traces, a, in.position)) return need_here(b, a);
  const auto sb = strip_in(in.design, b), sa = strip_in(in.design, a);
  auto pairs = raw_pairs(in, a, b);
  for (auto& [tb, ta] : pairs) {
    tb = engine::design::processed_with(tb, sb, true);
    ta = engine::design::processed_with(ta, sa, true);
  }
  if (pairs.size() < 2) return Failure(fmt::format("Need {} and {} captured at two or more positions", b, a));
  const auto r = engine::align::align_multi_in(engine::align::LIMIT_MS, pairs, {});
  if (!r) return no_overlap();
  std::string seats;
  for (const auto& [name, db] : r->positions) seats += fmt::format("{}{} {:+.1f} dB", seats.empty() ? "" : ", ", name, db);
  return SearchResult{
      .candidates = {align_candidate::Delay{r->delay_ms, r->flip}},
      .text = fmt::format("{} delayed {:.2f} ms more{}. Against each seat's own best: {}", r->delay_ms >= 0 ? a : b,
                          std::fabs(r->delay_ms), flipped(r->flip, a), seats),
      .alignment = std::nullopt,
  };
}

std::expected<SearchResult, std::string> crossover(const SearchInputs& in, const std::string& a, const std::string& b) {
  const auto sb = strip_in(in.design, b), sa = strip_in(in.design, a);
  // Finds which source is the upper one, the one whose high-pass meets the other's low-pass. If
  // only one such pairing is switched on, it decides. With all four filters on, the higher
  // high-pass corner wins and a tie goes to A: A at 100 Hz over B at 30 Hz makes A the upper.
  // Without a pairing this stays unset and the search is refused.
  std::optional<bool> a_upper;
  if (!sa.hp.on) {
    if (sb.hp.on && sa.lp.on) a_upper = false;
  } else if (!sb.hp.on) {
    if (sb.lp.on) a_upper = true;
  } else if (!sb.lp.on) {
    if (sa.lp.on) a_upper = false;
  } else if (!sa.lp.on) {
    a_upper = true;
  } else {
    a_upper = sa.hp.hz >= sb.hp.hz;
  }
  if (!a_upper) return Failure(std::string(NEED_FILTERS));
  const bool upper_a = *a_upper;
  const float hp = upper_a ? sa.hp.hz : sb.hp.hz;
  const float lp = upper_a ? sb.lp.hz : sa.lp.hz;
  // The geometric mean centres the search in octaves: corners of 80 and 120 Hz give about 98 Hz,
  // searched from 49 to 196 Hz.
  const float g = std::sqrt(hp * lp);
  // The first test stops a zero, negative or NaN product, the second an infinite one.
  if (!(hp * lp > 0) || !std::isfinite(g)) return Failure(std::string(NEED_CORNERS));
  const auto raw = raw_pairs(in, a, b);
  if (raw.empty()) return need_here(b, a);
  const float lo = g * 0.5f, hi = g * 2.0f;

  // Processes every raw pair afresh with the given corners. Only the upper source's high-pass and
  // the lower one's low-pass change, on copies of the strips; gains, delays and the other filters
  // stay as set.
  const auto candidate = [&](float hp_hz, float lp_hz) {
    auto cb = sb, ca = sa;
    if (upper_a) {
      ca.hp.hz = hp_hz;
      cb.lp.hz = lp_hz;
    } else {
      cb.hp.hz = hp_hz;
      ca.lp.hz = lp_hz;
    }
    std::vector<engine::align::TracePair> out;
    out.reserve(raw.size());
    for (const auto& [tb, ta] : raw)
      out.emplace_back(engine::design::processed_with(tb, cb, true), engine::design::processed_with(ta, ca, true));
    return out;
  };
  // Aligns once with both corners at the centre. That delay and polarity form the window for the
  // search, together with 500 / g, half a period at the centre in milliseconds: 5 ms at 100 Hz.
  const auto baseline = engine::align::align_multi_in(engine::align::LIMIT_MS, candidate(g, g), {});
  if (!baseline) return no_overlap();
  // The range is two octaves, so n is 12 and there are 13 values a sixth of an octave apart. Used
  // for both corners, they make 169 pairs.
  const int n = static_cast<int>(std::log2(hi / lo) * CORNER_STEPS_PER_OCTAVE);
  std::vector<float> values;
  for (int k = 0; k <= n; ++k) values.push_back(lo * std::exp2(static_cast<float>(k) / CORNER_STEPS_PER_OCTAVE));
  const engine::align::CrossoverSearch search{
      .candidate = candidate,
      .limit_ms = engine::align::LIMIT_MS,
      .window = {baseline->delay_ms, 500 / g,
                 baseline->flip ? engine::align::Polarity::Inverted : engine::align::Polarity::Normal},
      .f1_hz = lo,
      .f2_hz = hi,
  };
  const auto fits = engine::align::crossovers(search, values, values);
  // Scores the corners as they are set now by the same measure, for comparison in the text. They
  // need not lie on the grid, and the result may be absent.
  const auto as_were = engine::align::crossover_fit(search, hp, lp);
  if (fits.empty()) return no_overlap();
  std::vector<engine::align::CrossoverFit> kept;
  for (const auto& fit : fits) {
    if (kept.size() == MOST_CORNER_PAIRS) break;
    // A fit is dropped only when both corners lie within 0.2 octave of a kept one. Neighbours one
    // grid step apart, about 0.17 octave, are therefore dropped, while two steps in either corner
    // count as a different choice. The first fit always enters, so kept.front() exists below.
    const bool near = std::ranges::any_of(kept, [&](const auto& k) {
      return std::fabs(std::log2(fit.hp_hz / k.hp_hz)) < CORNER_DISTINCT_OCTAVES &&
             std::fabs(std::log2(fit.lp_hz / k.lp_hz)) < CORNER_DISTINCT_OCTAVES;
    });
    if (!near) kept.push_back(fit);
  }
  // Also true when the present corners are flatter than the best grid pair, since the difference
  // is then negative. For example, 2.1 dB against 1.9 dB counts as good.
  const bool as_good = as_were && as_were->ripple_db - kept.front().ripple_db < AS_GOOD_DB;
  std::vector<AlignCandidate> candidates;
  // upper_a goes with each candidate because the two corners alone do not tell which strip takes
  // which.
  for (const auto& k : kept)
    candidates.push_back(align_candidate::Crossover{k.hp_hz, k.lp_hz, k.delay_ms, k.ripple_db, k.flip, upper_a});
  return SearchResult{
      .candidates = std::move(candidates),
      .text = fmt::format("Flattest of {} corner pairs {}..{} Hz, each aligned on its own: ripple {:.1f} dB, every seat "
                          "({}) about its own tilt over that band. HP {} / LP {} as they were: {}{}. Worst pair {:.1f} dB.",
                          fits.size(), lo, hi, kept.front().ripple_db, raw.size(), hp, lp,
                          as_were ? fmt::format("{:.1f} dB", as_were->ripple_db) : std::string("no overlap"),
                          as_good ? ", as good: the corners hardly matter here, choose by what the boxes can take" : "",
                          fits.back().ripple_db),
      .alignment = std::nullopt,
  };
}

}  // namespace

std::expected<SearchResult, std::string> search_alignment(const SearchInputs& in, const std::string& a,
                                                          const std::string& b, AlignMode mode) {
  switch (mode) {
    case AlignMode::Level: return level(in, a, b);
    case AlignMode::Delay: return delay(in, a, b);
    case AlignMode::DelayAll: return delay_all(in, a, b);
    case AlignMode::Crossover: return crossover(in, a, b);
    case AlignMode::None: break;
  }
  // Reached with no mode chosen; the caller gets a failure text and no search runs.
  return no_overlap();
}

}  // namespace ui::main_window
