#pragma once
// The A and C frequency weightings of sound-level meters (IEC 61672 poles), in dB, both
// 0 dB at 1 kHz.
#include <array>

#include "src/engine/tf/grid.hpp"

namespace engine::meter {

float a_weight_db(float hz);
float c_weight_db(float hz);

// The weightings at the display grid's frequencies; computed once per process.
const std::array<float, tf::GRID_POINTS>& a_weights_db();
const std::array<float, tf::GRID_POINTS>& c_weights_db();

}  // namespace engine::meter
