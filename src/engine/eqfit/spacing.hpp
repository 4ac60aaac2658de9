#pragma once
// The rule that keeps parametric bands apart.
#include <cstddef>
#include <span>

#include "src/engine/eqfit/band.hpp"

namespace engine::eqfit {

// Bands closer than this many octaves crowd each other.
inline constexpr float MIN_BAND_DISTANCE_OCT = 0.33333334f;

// Width in octaves of a band of quality `q` (the Audio EQ Cookbook relation).
float width_octaves(float q);

// Whether band `i` placed at `hz` keeps a third of an octave from every other band and, as a
// boost, stays out of half the width of a wider cut (and a cut out of a wider boost). An index
// past the end stands for a band not yet in the list: only the third-octave rule applies.
bool spaced(std::span<const Band> bands, std::size_t i, float hz);

}  // namespace engine::eqfit
