#pragma once
// Keys while a message dialog is open: Enter is its primary action, Escape cancels it (a Busy
// dialog ignores both), and every other key is taken without effect. A focused button's own press
// never comes here: the window's key handler drops it first, so Enter on Cancel deletes or quits
// nothing.
#include <nlohmann/json.hpp>

#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// One window key message; true when an open dialog took it.
bool dialog_keys(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                 const nlohmann::json& message);

}  // namespace ui::main_window
