#include "src/ui/main_window/dialogs/dialog_keys.hpp"

#include "src/ui/main_window/core/dialogs.hpp"

namespace ui::main_window {

bool dialog_keys(const Cells& cells, const nlohmann::json& message) {
  if (message.value("type", "") != "keydown" || !cells.dialogs.dialog.peek()) return false;
  const std::string code = message.value("code", "");
  if (code == "Enter") {
    dialog_primary_action(cells);
  } else if (code == "Escape" && !std::holds_alternative<dialog::Busy>(*cells.dialogs.dialog.peek())) {
    answer_dialog(cells, Answer::Cancel);
  }
  return true;
}

}  // namespace ui::main_window
