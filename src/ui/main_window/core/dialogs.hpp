#pragma once
// The one open message dialog: showing it, answering it, and asking a question whose answer
// a task awaits. Everything runs on the window's thread.
#include <string_view>

#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Replaces the open dialog; whoever waited on the replaced one receives Cancel.
void show_dialog(const DialogCells& dialog_cells, Dialog dialog);
// Closes the dialog and hands the answer to its asker, if any.
void answer_dialog(const DialogCells& dialog_cells, Answer answer);
// Shows the dialog and waits for its answer; a replaced dialog gives Cancel.
vdom::Task<Answer> ask(DialogCells dialog_cells, Dialog dialog);
// An Info dialog whose plain text becomes its HTML body.
void show_info(const DialogCells& dialog_cells, std::string_view title, std::string_view text);
// Returns once no dialog is open, woken when the dialog closes.
vdom::Task<void> wait_for_no_dialog(DialogCells dialog_cells);
// The primary button's action, and Enter's.
void dialog_primary_action(const SharedCells& shared_cells, const DialogCells& dialog_cells);

}  // namespace ui::main_window
