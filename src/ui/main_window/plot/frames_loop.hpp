#pragma once
// The window's one live task: the engine's frames and the window's state turned into the two
// live-view signals and the plot attribute updates the page script writes, 30 times a second.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/proto/frames.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/update.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Hands one ordered update list to the plot page script.
using PlotSender = std::function<std::expected<void, std::string>(const ui::tf_plot::Updates&)>;

// The frame and display settings of the last SPL-view update.
struct MeterPassKey {
  std::uint64_t frames = 0;
  float offset = 0;
  float top = 0;
  std::uint8_t weighting = 0;
  std::uint8_t smoothing = 0;
  float bottom = 0;
  friend bool operator==(const MeterPassKey&, const MeterPassKey&) = default;
};

// What the loop keeps between passes.
struct LoopState {
  std::uint32_t passes = 0;
  // The whole transfer-view list the page holds and the panel switches it was drawn under;
  // none after an SPL-view pass or a list the page did not take.
  std::optional<ui::tf_plot::Updates> shown_updates;
  std::uint8_t shown_panels = 0;
  std::uint32_t shown_generation = 0;  // the page that holds them: a recovered page holds none
  bool live = false;                         // the last transfer-view pass had a live snapshot
  std::optional<std::pair<std::string, bool>> status_key;  // run status copied into an idle live view
  // The last transfer-view drawing and the key of the plot data it was drawn from: a pass
  // without new frames and without a change in the window draws the same and keeps it.
  std::vector<std::byte> drawn_key;
  ui::tf_plot::Paths drawn;
  std::optional<MeterPassKey> meter_key;
  std::uint64_t last_row = 0;  // meter frame of the last spectrogram row sent
  bool send_failure_logged = false;
  bool last_send_failed = false;  // the next pass must come on time to send again
};

// One pass over the newest frames: an SPL-view pass or a transfer-view pass.
void frames_pass(const SharedCells& shared_cells, const ViewCells& view_cells,
                 const DesignCells& design_cells, const PaneCells& pane_cells, LoopState& state,
                 const proto::Frames& frames, const PlotSender& send);

// The task body: a pass for every new Frames value; while a run goes or frames show a view, at
// the latest 33 ms after the last one, else at the first change of what the last pass read.
vdom::Task<void> frames_loop(SharedCells shared_cells, ViewCells view_cells, DesignCells design_cells,
                             PaneCells pane_cells, PlotSender send);

// Sends through the window's plot script; an update that cannot go is dropped.
PlotSender plot_sender(const SharedCells& shared_cells, const ViewCells& view_cells);

}  // namespace ui::main_window
