#pragma once
// The window's single keys: one handler for every key press of the page, which an open
// dialog, a running delay search, a focused text field and then the current view claim in turn.
// An Enter or Space that the focused control takes as its own press (the message's "pressing":
// the keyboard put the focus there, or an open card holds it) is no stage's.
#include <nlohmann/json.hpp>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"

namespace ui::main_window {

void handle_key(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
                const ToolCells& tool_cells, const DialogCells& dialog_cells, const PaneCells& pane_cells,
                const nlohmann::json& event);

}  // namespace ui::main_window
