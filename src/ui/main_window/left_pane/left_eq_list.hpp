#pragma once
// The left pane while the right pane shows the EQ tab: one list of sources, the one being
// equalised unfolded into its seats and their average.
#include <cstdint>
#include <string>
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

// The tab bar with its one tab, then one source group per source.
std::vector<vdom::Node> left_eq_list(const SharedCells& shared_cells, const ViewCells& view_cells,
                                     const DesignCells& design_cells, const ToolCells& tool_cells,
                                     const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                     const ProjectValues& pv);

// The group of source `name` at index `k`: its row, and for the source being equalised its
// seat rows and the average row.
std::vector<vdom::Node> source_row(const SharedCells& shared_cells, const ViewCells& view_cells,
                                   const DesignCells& design_cells, const ToolCells& tool_cells,
                                   const DialogCells& dialog_cells, const PaneCells& pane_cells,
                                   const ProjectValues& pv, std::uint64_t k, const std::string& name);

// A sum button's click: the source leaves the sources summed into Predicted when it is there,
// otherwise it joins them at the end.
void toggle_summed(const DesignCells& design_cells, const std::string& source);

// A seat's level as the row shows it; a level that is not a number reads as a dash.
std::string level_text(float db);

}  // namespace ui::main_window
