#pragma once
// The live values each render prepares for the plot area and the bars: the render's copies of
// the live views and what the plot derives from them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"

namespace ui::main_window {

inline constexpr std::string_view UNIT_DBFS = "dBFS";
inline constexpr std::string_view UNIT_SPL = "dB SPL";

struct LiveValues {
  engine::wire::Snapshot live_view;
  float live_rate = 0;  // Hz, 48000 before the input opens
  engine::wire::MeterSnapshot meter_view;
  std::vector<std::uint64_t> traces_here;  // indices of the traces at the current position
  bool skip_selected_trace = false;        // the selected trace is the main curve
  std::string_view spectrum_unit;
};

// Reads (and so subscribes the render to) the live views, the traces and the position.
LiveValues live_values(const SharedCells& shared_cells, const ViewCells& view_cells,
                       const DesignCells& design_cells);

}  // namespace ui::main_window
