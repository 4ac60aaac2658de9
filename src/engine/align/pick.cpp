/*
 * Chooses one trial delay and polarity in two passes over the candidates. The first finds the
 * largest score and files each score under its delay and polarity; the second drops candidates
 * that are too weak or lower than a neighbour, and folds the rest through replaces. Neighbours are
 * looked up by delay, so the input need not be sorted.
 */
#include "src/engine/align/pick.hpp"

#include <algorithm>
#include <compare>
#include <unordered_map>

namespace engine::align {

namespace {

// The polarity takes the lowest bit, so d = -3 gives -6 when normal and -5 when flipped, and no
// two choices share a key.
std::int64_t key(std::int64_t d, bool flip) { return d * 2 + (flip ? 1 : 0); }

std::int64_t magnitude(std::int64_t d) { return d < 0 ? -d : d; }

// Whether b is at least as good a choice as a, so that b, coming later, replaces it.
bool replaces(const Candidate& a, const Candidate& b) {
  const auto by_coherence = std::strong_order(b.coherence, a.coherence);
  if (by_coherence != 0) return by_coherence > 0;
  if (magnitude(b.d) != magnitude(a.d)) return magnitude(b.d) < magnitude(a.d);
  if (b.flip != a.flip) return !b.flip;
  return true;
}

}  // namespace

std::optional<Candidate> pick(std::span<const Candidate> candidates) {
  if (candidates.empty()) return std::nullopt;
  float top = candidates.front().score;
  std::unordered_map<std::int64_t, float> score_at;
  score_at.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    top = std::max(top, c.score);
    score_at[key(c.d, c.flip)] = c.score;
  }
  const float threshold = NEAR_BEST * top;
  const auto not_below = [&](const Candidate& c, std::int64_t d) {
    const auto it = score_at.find(key(d, c.flip));
    // Equal neighbours both pass, so a flat top stays whole for replaces to decide.
    return it == score_at.end() || c.score >= it->second;
  };
  std::optional<Candidate> best;
  for (const Candidate& c : candidates) {
    if (!(c.score >= threshold) || !not_below(c, c.d - 1) || !not_below(c, c.d + 1)) continue;
    if (!best || replaces(*best, c)) best = c;
  }
  return best;
}

}  // namespace engine::align
