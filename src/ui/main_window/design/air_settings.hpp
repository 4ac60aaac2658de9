#pragma once
// The air's temperature and humidity, which the Readout card and the Zones card both set: the
// air band of every zone follows them.
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// Each held to its range through the engine link; a NaN changes nothing.
void set_air_temperature(const SharedCells& shared_cells, double celsius);
void set_air_humidity(const SharedCells& shared_cells, double percent);

}  // namespace ui::main_window
