#pragma once
// The stages of the EQ fit after levelling, each over the residual r and the weights w of the
// fit's points.
#include <span>
#include <vector>

#include "src/engine/eqfit/band.hpp"
#include "src/engine/eqfit/fit.hpp"
#include "src/engine/eqfit/shaping.hpp"

namespace engine::eqfit {

// The fit's points and bounds: lo is the lower of the range's low end and the split.
struct FitSpan {
  std::span<const float> freq;
  std::span<const float> r;
  std::span<const float> w;
  float limit;  // the boost limit
  float lo;
  float hi;
  float split;
};

// The shaping's level at each point.
std::vector<float> shaping_row(const Shaping& shaping, std::span<const float> freq);

// Moves the gains and knees `what` allows by a coordinate search on the weighted squares of r
// plus the shaping's level; a shaping that is off is returned as it is.
Shaping fit_shaping(Shaping shaping, FitWhat what, const FitSpan& s);

// Adds bands one at a time at the largest weighted deviation until there are `count`, trying a
// peak and each shelf not yet placed, each candidate list refined and the best kept.
std::vector<Band> place_bands(unsigned count, bool shelves, const FitSpan& s);

// Drops, smallest gains first, each band whose removal (with the rest refined) raises the
// weighted rms error by less than 0.1 dB; then sorts the bands by frequency. `total` is the sum
// of the weights.
void prune(std::vector<Band>& bands, const FitSpan& s, float total);

}  // namespace engine::eqfit
