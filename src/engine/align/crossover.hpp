#pragma once
// Crossover corners and delay between a low and an upper source, chosen for the flattest sum.
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "src/engine/align/multi.hpp"

namespace engine::align {

struct CrossoverFit {
  float hp_hz = 0;      // first corner, as handed to the candidate closure
  float lp_hz = 0;      // second corner
  float delay_ms = 0;   // extra delay of the second source
  float ripple_db = 0;  // RMS departure of the summed level from each position's straight tilt
  bool flip = false;

  friend bool operator==(const CrossoverFit&, const CrossoverFit&) = default;
};

// (first corner, second corner) -> the two sources' traces processed with those corners, one
// pair per shared position, always in the same position order.
using CandidatePairs = std::function<std::vector<TracePair>(float c0, float c1)>;

struct CrossoverSearch {
  CandidatePairs candidate;
  float limit_ms = 0;
  Window window;
  float f1_hz = 0;  // the crossover band, f1 <= f2
  float f2_hz = 0;
};

// One corner pair: aligned over all positions, scored over the band. None when the alignment
// fails or fewer than 8 points in the band could be scored.
std::optional<CrossoverFit> crossover_fit(const CrossoverSearch& search, float c0, float c1);

// Every pair of a first and a second corner, flattest first (a stable order for equal ripple);
// pairs without a fit are left out.
std::vector<CrossoverFit> crossovers(const CrossoverSearch& search, std::span<const float> first,
                                     std::span<const float> second);

}  // namespace engine::align
