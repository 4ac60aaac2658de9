#pragma once
// One number field of the engine settings, set from a stepper.
#include "src/engine/settings/engine_settings.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// A stepper's number held to [lo, hi] (lo <= hi); not a number gives 0.
float held(double value, float lo, float hi);

// Sets the field to `value` held to [lo, hi] through the engine link; a NaN changes nothing.
void set_engine_float(const SharedCells& shared_cells, float engine::settings::EngineSettings::*field,
                      double value, float lo, float hi);

}  // namespace ui::main_window
