#pragma once
// The two side panes' frames and their splitters; their lists and cards fill them later.
#include "src/ui/main_window/design/project_values.hpp"
#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/window/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// Keeps a pane's mounted element for measuring, replacing an earlier one.
void keep_pane_node(const PaneCells& pane_cells, Side side, vdom::Event& mounted);

// Whether an overlay (message dialog, name prompt, delay search) is open. The window behind it is
// inert meanwhile: no focus, no clicks, nothing for screen readers.
bool overlay_open(const SharedCells& shared_cells, const DialogCells& dialog_cells);

vdom::Node left_pane(const Cells& cells, const RenderValues& v, const ProjectValues& pv);
vdom::Node left_splitter(const PaneCells& pane_cells);
// The right pane and its splitter; an empty node while the preference hides it. Keeps hooks:
// call on every render in the same place.
vdom::Node right_pane(const SharedCells& shared_cells, const ViewCells& view_cells,
                      const DesignCells& design_cells, const ToolCells& tool_cells,
                      const DialogCells& dialog_cells, const PaneCells& pane_cells,
                      const RemoteCells& remote_cells, const RenderValues& v, const ProjectValues& pv);

}  // namespace ui::main_window
