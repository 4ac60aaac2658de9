#pragma once
// A spectrum as the sound-level view shows it: offset to the meter's calibration and weighted.
#include <span>
#include <vector>

#include "src/engine/tf/records.hpp"

namespace ui::main_window {

// Each level becomes level + offset + W(f), W the A or C weighting, 0 for Z.
std::vector<engine::tf::Point> weighted_spectrum(engine::tf::Weighting weighting,
                                                 std::span<const engine::tf::Point> points, float offset_db);

}  // namespace ui::main_window
