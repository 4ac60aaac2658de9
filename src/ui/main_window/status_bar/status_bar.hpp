#pragma once
// The status bar under the plots: the measurement's status (or the window's note) on the left,
// the delay with its distance and the input levels on the right.
#include <string>

#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// "Delay {:.2} ms", with the acoustic delay after the latency in brackets when one is set.
std::string delay_text(float delay_ms, float latency_ms);
// Metres the delay after the latency stands for at the temperature; never below 0.
float distance_m(float delay_ms, float latency_ms, float temperature_c);

vdom::Node spl_status(const engine::wire::MeterSnapshot& meter);
vdom::Node transfer_status(const engine::wire::Snapshot& live, const std::string& note,
                           const engine::settings::EngineSettings& settings);

}  // namespace ui::main_window
