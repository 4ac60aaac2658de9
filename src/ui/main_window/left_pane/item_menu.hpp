#pragma once
// The left pane's item menu: the row a right-click picked, kept as that row's rename prompt,
// and the entries that rename, delete or flip it.
#include <optional>

#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/event.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// Keeps the page's own menu away and opens the item menu for `target` at the pointer.
void open_item_menu(const PaneCells& pane_cells, vdom::Event& e, Prompt target);

// The delete prompt of the row a rename prompt stands for; none for any other prompt.
std::optional<Prompt> delete_twin(const Prompt& target);

// Whether every trace at the position is flipped; false for a position without traces.
bool all_flipped(const std::vector<engine::trace::Trace>& traces, const std::string& position);

// The menu at `item_menu_at`; built on every render of the window, also while the pane is hidden.
// The flows its entries start run in the scope it is built in, the window's.
vdom::Node item_menu(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                     const PaneCells& pane_cells);

}  // namespace ui::main_window
