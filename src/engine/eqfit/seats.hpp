#pragma once
// Seat traces brought to one level and combined into the fit's target.
#include <span>
#include <vector>

#include "src/engine/eqfit/target.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::eqfit {

// One level offset in dB per trace, in order, summing to zero: each trace's confidence-weighted
// mean level over the points from 40 Hz to 16 kHz where every trace is confident, less the mean
// of those levels. All 0 when there is no such point. Display points a trace lacks count as not
// confident.
std::vector<float> seat_levels(std::span<const trace::Trace> seats);

// Per grid point: the seats' levels less their offsets, combined by a confidence-weighted mean
// (one or two seats) or median (three or more), weighted down where they disagree, smoothed over
// five points; the spread of the confident seats.
Target target(std::span<const trace::Trace> seats);

}  // namespace engine::eqfit
