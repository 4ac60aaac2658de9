#pragma once
// The choice among trial delays and polarities, shared by both alignment searches.
#include <cstdint>
#include <optional>
#include <span>

namespace engine::align {

// -0.5 dB in power: candidates summing within this share of the best stay in the running.
inline constexpr float NEAR_BEST = 0.8912509f;

struct Candidate {
  std::int64_t d = 0;  // extra delay of the second source, samples
  bool flip = false;   // its polarity inverted
  float score = 0;     // power of the sum
  float coherence = 0;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Among the candidates within NEAR_BEST of the largest score that are local maxima along the
// delay (a neighbour outside the candidates counts as lower), the most coherent; then the
// smaller |d|, then normal polarity; on a complete tie the later one. None without candidates.
std::optional<Candidate> pick(std::span<const Candidate> candidates);

}  // namespace engine::align
