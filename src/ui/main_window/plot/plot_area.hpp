#pragma once
// The plot area between the toolbar and the status bar: the sound-level view or the transfer
// plot, with every value the window hands them. Live curves reach the page from the frames loop.
#include <string>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/main_window/design/project_values.hpp"
#include "src/ui/main_window/plot/live_values.hpp"
#include "src/ui/tf_plot/panels.hpp"
#include "src/ui/tf_plot/tf_plot.hpp"
#include "vdom/callback.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// "{} min" from a minute on (whole minutes), else "{} s".
std::string duration_text(std::uint32_t secs);

// Analysis frame of the live view, or the default frame of the rate: 32768 samples per 48 kHz.
std::uint64_t analysis_frame(std::uint64_t live_frame, float rate);

ui::tf_plot::SplViewProps spl_props(const SharedCells& shared_cells, const LiveValues& lv);
ui::tf_plot::TfPlotProps tf_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                  const ToolCells& tool_cells, const PaneCells& pane_cells,
                                  const LiveValues& lv, vdom::Callback<void(vdom::Event&)> on_context_menu);

// Right-click on the plot: the view menu opens at the pointer.
void open_view_menu(const PaneCells& pane_cells, vdom::Event& e);

// The transfer plot carries the render's EQ handles (`pv`); a drag or wheel on one edits the
// current strip.
vdom::Node plot_area(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells,
                     const PaneCells& pane_cells, const LiveValues& lv, const ProjectValues& pv,
                     vdom::Callback<void(vdom::Event&)> on_context_menu);

}  // namespace ui::main_window
