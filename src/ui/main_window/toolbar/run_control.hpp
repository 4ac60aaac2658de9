#pragma once
// Driving the engine's measurement: run, stop, the delay search, the input's driver and the
// generator's channels, and the capture prompt closed when the engine no longer holds one.
#include <cstdint>
#include <string>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"

namespace ui::main_window {

void find_delay(const SharedCells& shared_cells);
void stop_run(const SharedCells& shared_cells);
void cancel_find(const SharedCells& shared_cells);
void accept_find(const SharedCells& shared_cells);
// Starts the engine while the link is stopped; otherwise asks first when "Find on start" is
// set, else starts a run.
void start_run(const SharedCells& shared_cells, const DialogCells& dialog_cells);
// Makes the first device of the driver group `label` the input of the view (`spl`: the
// sound level meter's).
void choose_driver(const SharedCells& shared_cells, const std::string& label, bool spl);
// Ticks or unticks an output channel of the generator, keeping the list sorted.
void toggle_out_channel(const SharedCells& shared_cells, std::uint64_t channel);
// Stops the live run, or starts one.
void run_or_stop(const SharedCells& shared_cells, const ViewCells& view_cells,
                 const DialogCells& dialog_cells);
// Shows the sound-level view (true) or the transfer view.
void set_spl_view(const SharedCells& shared_cells, bool spl);
// Effect body: a new run or its end clears the note; a new run also leaves the predicted view
// and drops the alignment result, which belonged to the last measurement.
void reset_on_run(const SharedCells& shared_cells, const ViewCells& view_cells,
                  const DesignCells& design_cells);
// Effect body: a Capture prompt closes when the engine's pending capture ends elsewhere.
void watch_pending(const SharedCells& shared_cells, const DialogCells& dialog_cells);

}  // namespace ui::main_window
