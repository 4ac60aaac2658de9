/*
 * Passes a key message through a row of stages until one claims it. dialog_keys comes first, then
 * an open prompt, an alignment session, a running delay search and, unless a text field is being
 * typed in, view_key with the keys of the current view. Prompt, alignment and search return even
 * for keys they have no use for, so Space pressed over a prompt cannot start a measurement behind
 * it. State is read with peek, since a handler needs the value of the moment and no subscription.
 */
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
void view_key(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
              const ToolCells& tool_cells, const DialogCells& dialog_cells, const PaneCells& pane_cells,
              const std::string& code, bool ctrl) {
  if (code == "Escape") {
    shared_ui::components::dropdown::close_open_dropdown();
    return;
  }
  // Command combinations end here, so Ctrl+S cannot fall through to the plain KeyS and switch the
  // view.
  if (ctrl) {
    if (code == "KeyV") toggle_dark_mode(shared_cells);
    return;
  }
  if (code == "KeyQ") return toggle_left_pane(shared_cells);
  if (code == "KeyE") return toggle_right_pane(shared_cells);
  // Some letters differ by view: KeyC resets the meter here but clears the accumulated data below,
  // and KeyS leads back. The return keeps Space and Enter from reaching the measurement from this
  // view.
  if (shared_cells.engine.settings.peek().view == View::Spl) {
    if (code == "KeyC") shared_cells.engine.send(proto::command::ResetMeter{});
    if (code == "KeyS") set_spl_view(shared_cells, false);
    return;
  }
  if (code == "Space") {
    run_or_stop(shared_cells, view_cells, dialog_cells);
  } else if (code == "Enter") {
    snap_and_capture(shared_cells, view_cells, dialog_cells);
  } else if (code == "KeyS") {
    set_spl_view(shared_cells, true);
  } else if (code == "KeyD") {
    find_delay(shared_cells);
  } else if (code == "KeyA") {
    set_accumulate(shared_cells, !shared_cells.engine.settings.peek().accumulate);
  } else if (code == "KeyC") {
    shared_cells.engine.send(proto::command::ClearAccumulated{});
  } else if (code == "KeyI") {
    toggle_show_ir(shared_cells);
  } else if (code == "KeyX") {
    set_predicted(shared_cells, view_cells, design_cells, tool_cells, pane_cells,
                  !design_cells.predicted.peek());
  } else if (code == "KeyL") {
    toggle_level_lock(view_cells);
  }
}

}  // namespace

void handle_key(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
                const ToolCells& tool_cells, const DialogCells& dialog_cells, const PaneCells& pane_cells,
                const nlohmann::json& event) {
  // Enter or Space that the focused control takes as its own press is no key of the window.
  if (event.value("pressing", false)) return;
  // Runs before the type check, so dialogs also get messages other than keydown.
  if (dialog_keys(shared_cells, dialog_cells, event)) return;
  if (event.value("type", "") != "keydown") return;
  const std::string code = event.value("code", "");
  const bool ctrl = event.value("ctrl", false);
  // A deletion has no text to enter, so its prompt is submitted from here with an empty string.
  if (const auto& open = dialog_cells.prompt.peek()) {
    // Prompts with a text field submit through the field itself.
    if (code == "Enter" && is_deletion(*open))
      submit_prompt(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, "");
    if (code == "Escape") {
      shared_ui::components::dropdown::close_open_dropdown();
      cancel_prompt(shared_cells, design_cells, dialog_cells);
    }
    return;
  }
  if (tool_cells.align_session.peek()) {
    if (code == "Escape") cancel_alignment(shared_cells, view_cells, tool_cells);
    return;
  }
  if (shared_cells.engine.run.peek().finding) {
    if (code == "Enter") accept_find(shared_cells);
    if (code == "Escape") cancel_find(shared_cells);
    return;
  }
  // While a field is being typed in, KeyQ does not toggle the left pane and Ctrl+V does not toggle
  // dark mode. Escape still passes, so that it can close an open dropdown.
  if (event.value("typing", false) && code != "Escape" &&
      !(ctrl && (code == "KeyN" || code == "KeyO" || code == "KeyS")))
    return;
  view_key(shared_cells, view_cells, design_cells, tool_cells, dialog_cells, pane_cells, code, ctrl);
}

}  // namespace ui::main_window
