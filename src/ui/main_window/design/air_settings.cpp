/*
 * Sets two engine settings by handing set_engine_float the member to write and its limits; the
 * clamping and the NaN check happen there.
 */
#include "src/ui/main_window/design/air_settings.hpp"

#include "src/ui/main_window/core/engine_field.hpp"

namespace ui::main_window {

namespace {
// A request for 60 is stored as 50, one for -40 as -30.
constexpr float LEAST_AIR_C = -30, MOST_AIR_C = 50;
constexpr float MOST_HUMIDITY_PCT = 100;
}  // namespace

void set_air_temperature(const SharedCells& shared_cells, double celsius) {
  set_engine_float(shared_cells, &engine::settings::EngineSettings::temperature_c, celsius, LEAST_AIR_C,
                   MOST_AIR_C);
}

void set_air_humidity(const SharedCells& shared_cells, double percent) {
  set_engine_float(shared_cells, &engine::settings::EngineSettings::humidity_pct, percent, 0,
                   MOST_HUMIDITY_PCT);
}

}  // namespace ui::main_window
