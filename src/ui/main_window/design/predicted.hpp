#pragma once
// The Predicted switch and one source's trace at the current position through its strip.
#include <optional>
#include <string>

#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"

namespace ui::main_window {

inline constexpr std::string_view PREDICTED_EMPTY_NOTE = "Predicted is empty: tick a trace at this position";

// Off always; on clears the trace selection, except during a run, which it leaves alone. With
// no used trace at the position (on the EQ tab: of the current source) and no alignment
// session open, the note says Predicted is empty.
void set_predicted(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                   bool on);

// The used trace of `name` at the current position through its strip: with its filters, or
// with gain, polarity and delay only. None without such a trace.
std::optional<engine::trace::Trace> processed_trace(const SharedCells& shared_cells, const std::string& name);
std::optional<engine::trace::Trace> processed_trace_without_filters(const SharedCells& shared_cells,
                                                                    const std::string& name);

}  // namespace ui::main_window
