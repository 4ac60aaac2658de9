/*
 * Formats the texts with fmt: rms figures are rounded to one decimal, 3.26 showing as 3.3, while
 * the frequencies are not rounded.
 */
#include "src/engine/eqfit/fit_note.hpp"

#include <fmt/format.h>

namespace engine::eqfit {

std::string fitted_note(std::string_view source, const Fit& fit) {
  return fmt::format("EQ fit for {}: {:.1f} dB rms down to {:.1f} dB", source, fit.rms_before, fit.rms_after);
}

std::string nothing_to_fit_note(float lo_hz, float hi_hz) {
  return fmt::format("Nothing confident to fit between {} and {} Hz; check the crossover", lo_hz, hi_hz);
}

}  // namespace engine::eqfit
