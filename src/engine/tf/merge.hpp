#pragma once
// Blending the analyzer's FFT layers into one curve on the display grid.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "src/engine/tf/records.hpp"

namespace engine::tf {

// Most layers a blend takes: the analyzer's four noise layers.
inline constexpr std::size_t MOST_LAYERS = 4;

// Blends 1 to 4 layers of at least 240 grid values (largest FFT first) with
// third-octave cross-fades at the crossovers of the live layer sizes, then divides
// the responses by the calibration (dB per grid point, may be short or empty).
// A layer set it cannot blend (none, more than four, a layer shorter than 240)
// gives 240 zero values.
std::vector<GridValue> merge_cal(std::span<const std::vector<GridValue>> layers, std::span<const float> cal,
                                 float fs);

// Per grid point, which of `count` blended layers (1 to 4) reach it in merge_cal at rate
// fs: the others' values are weighted 0 there and need not be computed. Any other
// count gives all false.
std::vector<std::array<bool, MOST_LAYERS>> merge_takes(std::size_t count, float fs);

}  // namespace engine::tf
