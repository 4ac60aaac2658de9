#pragma once
// Curve maths of the plots: smoothing, the level a curve is centred on, and the stacking of
// arrival labels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"

namespace ui::tf_plot {

// Coherence-weighted 1/N-octave smoothing of the level; frequency, phase and coherence are
// kept. N = 0 or fewer than 3 points give a copy.
std::vector<engine::tf::Point> smooth(std::span<const engine::tf::Point> points, std::uint8_t fraction);

// (level the curve is centred on, sum of the coherences that went into it).
std::pair<float, float> mag_offset(std::span<const engine::tf::Point> points, float threshold);
// The level a curve is centred on from (level relative to a target, weight) pairs: the
// weighted median of the pairs within 20 dB of their 95th percentile. Without such pairs (or
// weight) the curve's own mag_offset.
float mag_offset_to(std::vector<std::pair<float, float>> pairs, std::span<const engine::tf::Point> points,
                    float threshold);

// Lane of arrival `index` (< arrivals.size()): one above the highest lane among the earlier
// arrivals whose labels lie less than 90 units away in a view of `span_ms`.
std::size_t lane(std::span<const engine::tf::Arrival> arrivals, std::size_t index, float span_ms);

}  // namespace ui::tf_plot
