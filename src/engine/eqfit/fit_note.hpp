#pragma once
// The texts the fit card shows after a fit.
#include <string>
#include <string_view>

#include "src/engine/eqfit/fit.hpp"

namespace engine::eqfit {

// "EQ fit for {}: {:.1} dB rms down to {:.1} dB" with the source and the fit's rms figures.
std::string fitted_note(std::string_view source, const Fit& fit);

// "Nothing confident to fit between {} and {} Hz; check the crossover", each frequency in the
// shortest form that reads back exactly (40 and 16000).
std::string nothing_to_fit_note(float lo_hz, float hi_hz);

}  // namespace engine::eqfit
