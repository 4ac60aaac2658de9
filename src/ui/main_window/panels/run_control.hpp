#pragma once
// Driving the engine's measurement: run, stop, the delay search, the input's driver and the
// generator's channels, and the capture prompt closed when the engine no longer holds one.
#include <cstdint>
#include <string>

#include "src/ui/main_window/state/cells.hpp"

namespace ui::main_window {

void find_delay(const Cells& cells);
void stop_run(const Cells& cells);
void cancel_find(const Cells& cells);
void accept_find(const Cells& cells);
// Starts the engine while the link is stopped; otherwise asks first when "Find on start" is
// set, else starts a run.
void start_run(const Cells& cells);
// Makes the first device of the driver group `label` the input of the view (`spl`: the
// sound level meter's).
void choose_driver(const Cells& cells, const std::string& label, bool spl);
// Ticks or unticks an output channel of the generator, keeping the list sorted.
void toggle_out_channel(const Cells& cells, std::uint64_t channel);
// Effect body: a Capture prompt closes when the engine's pending capture ends elsewhere.
void watch_pending(const Cells& cells);

}  // namespace ui::main_window
