#pragma once
// The left pane's lists in their usual form: the Projects, Positions and Sources tabs with the
// add button, and the rows of the open tab.
#include <cstdint>
#include <vector>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "src/ui/main_window/design/project_values.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The tab bar, then the list of the open tab.
std::vector<vdom::Node> left_lists(const SharedCells& shared_cells, const ViewCells& view_cells,
                                   const DesignCells& design_cells, const ToolCells& tool_cells,
                                   const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                   const ProjectValues& pv);

// One row per trace index, in the order given.
std::vector<vdom::Node> trace_rows(const SharedCells& shared_cells, const DesignCells& design_cells,
                                   const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                   const std::vector<std::uint64_t>& indices);

// A trace row's click: the selected trace lets go; another one is selected and shown instead
// of Predicted.
void click_trace_row(const DesignCells& design_cells, std::uint64_t index);

// Unfolds a folded position, folds another (appended at the end).
void toggle_folded(const PaneCells& pane_cells, const std::string& position);

}  // namespace ui::main_window
