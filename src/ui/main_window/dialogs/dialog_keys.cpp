/*
 * Hands a window key message to the open message dialog, going by the key's code rather than its
 * character, and reports whether it was taken.
 */
#include "src/ui/main_window/dialogs/dialog_keys.hpp"

#include "src/ui/main_window/core/dialogs.hpp"

namespace ui::main_window {

bool dialog_keys(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                 const nlohmann::json& message) {
  // A message without a type reads as an empty one and is left to others.
  if (message.value("type", "") != "keydown" || !dialog_cells.dialog.peek()) return false;
  const std::string code = message.value("code", "");
  if (code == "Enter") {
    dialog_primary_action(shared_cells, dialog_cells);
  } else if (code == "Escape" && !std::holds_alternative<dialog::Busy>(*dialog_cells.dialog.peek())) {
    answer_dialog(dialog_cells, Answer::Cancel);
  }
  return true;
}

}  // namespace ui::main_window
