#include "src/ui/main_window/window/keys.hpp"

#include "shared-ui/src/components/dropdown.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/predicted.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/dialogs/dialog_keys.hpp"
#include "src/ui/main_window/dialogs/lifecycle.hpp"
#include "src/ui/main_window/dialogs/name_prompt.hpp"
#include "src/ui/main_window/dialogs/prompts.hpp"
#include "src/ui/main_window/right_pane/config/measure_settings.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"

namespace ui::main_window {

namespace {

using engine::settings::View;

// A key of the current view; `ctrl` is the command modifier.
void view_key(const Cells& cells, const std::string& code, bool ctrl) {
  if (code == "Escape") {
    shared_ui::components::dropdown::close_open_dropdown();
    return;
  }
  if (ctrl) {
    if (code == "KeyV") toggle_dark_mode(cells);
    return;
  }
  if (code == "KeyQ") return toggle_left_pane(cells);
  if (code == "KeyE") return toggle_right_pane(cells);
  if (cells.shared.engine.settings.peek().view == View::Spl) {
    if (code == "KeyC") cells.shared.engine.send(proto::command::ResetMeter{});
    if (code == "KeyS") set_spl_view(cells, false);
    return;
  }
  if (code == "Space") {
    run_or_stop(cells);
  } else if (code == "Enter") {
    snap_and_capture(cells);
  } else if (code == "KeyS") {
    set_spl_view(cells, true);
  } else if (code == "KeyD") {
    find_delay(cells);
  } else if (code == "KeyA") {
    set_accumulate(cells, !cells.shared.engine.settings.peek().accumulate);
  } else if (code == "KeyC") {
    cells.shared.engine.send(proto::command::ClearAccumulated{});
  } else if (code == "KeyI") {
    toggle_show_ir(cells);
  } else if (code == "KeyX") {
    set_predicted(cells, !cells.design.predicted.peek());
  } else if (code == "KeyL") {
    toggle_level_lock(cells);
  }
}

}  // namespace

void handle_key(const Cells& cells, const nlohmann::json& event) {
  if (dialog_keys(cells, event)) return;
  if (event.value("type", "") != "keydown") return;
  const std::string code = event.value("code", "");
  const bool ctrl = event.value("ctrl", false);
  if (const auto& open = cells.dialogs.prompt.peek()) {
    // Prompts with a text field submit through the field itself.
    if (code == "Enter" && is_deletion(*open)) submit_prompt(cells, "");
    if (code == "Escape") {
      shared_ui::components::dropdown::close_open_dropdown();
      cancel_prompt(cells);
    }
    return;
  }
  if (cells.tools.align_session.peek()) {
    if (code == "Escape") cancel_alignment(cells);
    return;
  }
  if (cells.shared.engine.run.peek().finding) {
    if (code == "Enter") accept_find(cells);
    if (code == "Escape") cancel_find(cells);
    return;
  }
  if (event.value("typing", false) && code != "Escape" &&
      !(ctrl && (code == "KeyN" || code == "KeyO" || code == "KeyS")))
    return;
  view_key(cells, code, ctrl);
}

}  // namespace ui::main_window
