/*
 * Copies a spectrum and moves each point's level by a fixed offset plus the weighting at that
 * point's own frequency, leaving the caller's points untouched.
 */
#include "src/ui/main_window/plot/weighted_spectrum.hpp"

#include "src/engine/meter/weighting.hpp"

namespace ui::main_window {

std::vector<engine::tf::Point> weighted_spectrum(engine::tf::Weighting weighting,
                                                 std::span<const engine::tf::Point> points, float offset_db) {
  std::vector<engine::tf::Point> out(points.begin(), points.end());
  for (auto& p : out) {
    p.mag_db += offset_db;
    // Z matches neither branch and keeps the offset alone.
    if (weighting == engine::tf::Weighting::A)
      p.mag_db += engine::meter::a_weight_db(p.freq);
    else if (weighting == engine::tf::Weighting::C)
      p.mag_db += engine::meter::c_weight_db(p.freq);
  }
  return out;
}

}  // namespace ui::main_window
