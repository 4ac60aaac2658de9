#pragma once
// The one band that makes up for the air's absorption over a throw: targets on the display
// grid up to 16 kHz, a grid search over peaks (and a high shelf when the strip may use one),
// then a refinement.
#include <span>
#include <vector>

#include "src/engine/eqfit/band.hpp"
#include "src/ui/main_window/design_views/air_absorption.hpp"

namespace ui::main_window {

// The display grid's frequencies up to 16 kHz: where the air band is fitted.
const std::vector<float>& air_freqs();

// The boost wanted at each of air_freqs(): the absorption over `throw_m` (negative counts as 0)
// times `strength_pct` (held to 0..100) / 100, held to 0..18 dB.
std::vector<float> air_targets(const AirAbsorption& air, float throw_m, float strength_pct);

// The band closest to `targets` (one per air_freqs()) in squared dB; the zone's idle band, off,
// when no target exceeds 1 dB.
engine::eqfit::Band fit_air_band(std::span<const float> targets, bool shelves);

}  // namespace ui::main_window
