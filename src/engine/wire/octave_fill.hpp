#pragma once
// How far a curve is filled in each of ten octave bands: the mean confidence of the grid
// points in bands centred on 31.25 Hz x 2^k (k = 0 ... 9), each c / sqrt 2 <= f < c * sqrt 2.
#include <array>
#include <span>

namespace engine::wire {

// `confidence` holds one value per grid point; points beyond it count as absent. A band
// without points gives 0.
std::array<float, 10> octave_fill(std::span<const float> confidence);

}  // namespace engine::wire
