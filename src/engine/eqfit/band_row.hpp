#pragma once
// The band row: a band's level in dB at each frequency point, the unit the fit adds up.
#include <span>

#include "src/engine/eqfit/band.hpp"

namespace engine::eqfit {

// 20 log10(max(|H(f)|, 1e-9)) of the band's response; 0 for a band that is off.
float band_db(const Band& band, float f);

// band_db at every frequency, as far as both spans go.
void band_row(const Band& band, std::span<const float> freqs, std::span<float> row);

}  // namespace engine::eqfit
