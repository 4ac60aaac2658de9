#pragma once
// The air's temperature and humidity, which the Readout card and the Zones card both set: the
// air band of every zone follows them.
#include "src/ui/main_window/core/cells.hpp"

namespace ui::main_window {

// Each held to its range through the engine link; a NaN changes nothing.
void set_air_temperature(const Cells& cells, double celsius);
void set_air_humidity(const Cells& cells, double percent);

}  // namespace ui::main_window
