#pragma once
// The desktop menu's actions: what each item's identifier does in the main window.
#include <string_view>

#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// Identifiers outside the menu do nothing.
void handle_menu(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                 const PaneCells& pane_cells, std::string_view id);

}  // namespace ui::main_window
