/*
 * Clamps a number in double precision, then writes it through a link update to one float member of
 * the engine settings, chosen by a member pointer.
 */
#include "src/ui/main_window/core/engine_field.hpp"

#include <algorithm>
#include <cmath>

namespace ui::main_window {

float held(double value, float lo, float hi) {
  if (std::isnan(value)) return 0;
  return static_cast<float>(std::clamp(value, double(lo), double(hi)));
}

void set_engine_float(const SharedCells& shared_cells, float engine::settings::EngineSettings::*field,
                      double value, float lo, float hi) {
  // Leaves before held, which would turn the NaN into a stored 0.
  if (std::isnan(value)) return;
  const float kept = held(value, lo, hi);
  ui::link::update(shared_cells.engine.settings,
                   [&](engine::settings::EngineSettings& s) { s.*field = kept; });
}

}  // namespace ui::main_window
