#pragma once
// Display points from grid values.

#include <span>
#include <vector>

#include "src/engine/tf/records.hpp"

namespace engine::tf {

// Point i: grid frequency i, 20 log10(max(|H|, 1e-9)) dB (so 0 reads as -180 dB),
// the phase of H in degrees, the confidence. More than 240 values gives no points.
std::vector<Point> points_of(std::span<const GridValue> values);

}  // namespace engine::tf
