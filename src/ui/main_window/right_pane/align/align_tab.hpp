#pragma once
// The Align tab: one strip card per source and, under the card of the source being aligned,
// the alignment panel with its reference, searches, candidates and the two closing buttons.
#include <string>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// The card of `name`, then its alignment panel while a session aligns it.
vdom::Node align_tab(const SharedCells& shared_cells, const ViewCells& view_cells,
                     const DesignCells& design_cells, const ToolCells& tool_cells,
                     const PaneCells& pane_cells, const std::string& name);

// What a candidate's button says.
std::string candidate_label(const AlignSession& s, const AlignCandidate& c);

}  // namespace ui::main_window
