/*
 * Finds one delay and polarity that suit several positions at once. Each position with an overlap
 * gets its own Search, scored over a shared range of whole-sample delays. Its gains are normalised
 * and added across positions, and pick chooses from the totals. Afterwards the stored scores show
 * what each position loses by accepting the common choice.
 */
#include "src/engine/align/multi.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/engine/align/pick.hpp"
#include "src/engine/align/points.hpp"
#include "src/engine/align/samples.hpp"
#include "src/engine/align/search.hpp"

namespace engine::align {

namespace {

constexpr float ENERGY_FLOOR = 1e-12f;
constexpr float RATIO_FLOOR = 1e-9f;

// What one position brings to the search.
struct Pos {
  std::string name;
  Search search;
  double offset = 0;  // the second trace's bulk delay minus the first's, samples
  std::uint32_t fs = 0;
  // Index 0 is the start of the searched range, not delay zero.
  std::vector<Score> scores;  // per delay of the range
};

// The position's sum over the two sources apart: 0 ... 2.
float gain_ratio(const Search& s, float r, bool flip) {
  // Dividing by the position's own energy stops loud positions from outvoting quiet ones: energy 2
  // and r 0.5 give 1.5, or 0.5 flipped.
  return std::max(s.energy + 2.0f * (flip ? -r : r), 0.0f) / std::max(s.energy, ENERGY_FLOOR);
}

}  // namespace

std::optional<MultiAlignment> align_multi_in(float limit_ms, std::span<const TracePair> pairs,
                                             const Window& window) {
  // Written as a negation so that a NaN limit is refused too.
  if (!(limit_ms >= 0)) return std::nullopt;
  std::vector<Pos> positions;
  for (const auto& [a, b] : pairs) {
    const auto ov = overlap(a, b);
    if (!ov) continue;
    positions.push_back({a.position,
                         Search::make(pairs_of(a, b, ov->points), pairs_of(a, b, confident(a, b))),
                         static_cast<double>(b.delay_samples) - static_cast<double>(a.delay_samples),
                         a.fs,
                         {}});
  }
  if (positions.empty()) return std::nullopt;
  // A shift counted in samples is the same time everywhere only if the rates agree.
  for (const Pos& p : positions)
    if (p.fs != positions.front().fs) return std::nullopt;

  const auto fs = static_cast<float>(positions.front().fs);
  const std::int64_t limit = trunc_samples(limit_ms / 1000.0f * fs);
  std::int64_t from = -limit;
  std::int64_t to = limit;
  std::vector<bool> flips{false, true};
  if (window.polarity != Polarity::Both) {
    if (std::isnan(window.centre_ms) || std::isnan(window.half_ms)) return std::nullopt;
    // At 48 kHz, a 10 ms limit with centre 8 and half 4 searches samples 192 to 480, the upper end
    // being cut from 576. A negative half can put from above to, which ends the search below.
    from = std::clamp(trunc_samples((window.centre_ms - window.half_ms) / 1000.0f * fs), -limit, limit);
    to = std::clamp(trunc_samples((window.centre_ms + window.half_ms) / 1000.0f * fs), -limit, limit);
    flips = {window.polarity == Polarity::Inverted};
  }
  if (from > to) return std::nullopt;

  for (Pos& p : positions) p.scores = p.search.scores(p.offset, fs, from, to);
  const auto count = static_cast<float>(positions.size());
  std::vector<Candidate> candidates;
  for (std::int64_t d = from; d <= to; ++d) {
    const auto i = static_cast<std::size_t>(d - from);
    float coherence = 0;
    for (const Pos& p : positions) coherence += p.scores[i].c;
    // Coherence is averaged while the score stays a sum, so the score's scale grows with the
    // number of positions.
    coherence /= count;
    for (const bool flip : flips) {
      float score = 0;
      for (const Pos& p : positions) score += gain_ratio(p.search, p.scores[i].r, flip);
      candidates.push_back({d, flip, score, coherence});
    }
  }
  const auto chosen = pick(candidates);
  if (!chosen) return std::nullopt;

  MultiAlignment out;
  const auto at = static_cast<std::size_t>(chosen->d - from);
  for (const Pos& p : positions) {
    float best = 0;
    // The best covers both polarities even when the window allows one, so the loss includes the
    // price of a fixed polarity. A chosen ratio of 1 against a best of 2 gives about -3 dB.
    for (const Score& s : p.scores)
      best = std::max({best, gain_ratio(p.search, s.r, false), gain_ratio(p.search, s.r, true)});
    const float chosen_ratio = gain_ratio(p.search, p.scores[at].r, chosen->flip);
    const float loss = best > 0 ? 10.0f * std::log10(std::max(chosen_ratio / best, RATIO_FLOOR)) : 0.0f;
    out.positions.emplace_back(p.name, loss);
  }
  out.delay_ms = static_cast<float>(chosen->d) / fs * 1000.0f;
  out.flip = chosen->flip;
  return out;
}

}  // namespace engine::align
