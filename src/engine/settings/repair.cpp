/*
 * Replaces NaN and clamps the rest, so the plot range never ends up empty or inverted.
 */
#include <algorithm>
#include <cmath>

#include "src/engine/settings/settings.hpp"

namespace engine::settings {

void Settings::repair() {
  spl_range_bottom_db =
      std::isnan(spl_range_bottom_db) ? 0.0f : std::clamp(spl_range_bottom_db, -200.0f, 190.0f);
  if (std::isnan(spl_range_top_db)) spl_range_top_db = 0.0f;
  // Needs the bottom settled first: a bottom of 190 gives a top of 200.
  spl_range_top_db = std::min(std::max(spl_range_top_db, spl_range_bottom_db + 10.0f), 200.0f);
  for (float* width : {&left_width, &right_width}) {
    *width = std::isfinite(*width) ? std::clamp(*width, 0.0f, 10000.0f) : 0.0f;
  }
}

}  // namespace engine::settings
