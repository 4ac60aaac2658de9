#pragma once
// Resizing a side pane by its splitter: the page follows the pointer through a script on
// every move, and the width the page gave the pane is stored once, at the release.
#include <string>

#include <nlohmann/json.hpp>

#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/event.hpp"

namespace ui::main_window {

// The script that sets a pane's width on the page, the width in its shortest decimal form.
std::string pane_width_script(Side side, double width);

// A splitter's mouse-down: with the primary button, starts a drag and measures the pane.
void start_pane_drag(const PaneCells& pane_cells, vdom::Event& event, Side side);

// The drag listener's body: moves and the release of a drag in progress.
void follow_pane_drag(const SharedCells& shared_cells, const PaneCells& pane_cells,
                      const nlohmann::json& message);

}  // namespace ui::main_window
