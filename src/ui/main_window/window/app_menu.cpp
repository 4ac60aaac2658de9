/*
 * Maps a menu item's identifier to its action in the main window. handle_menu compares the
 * identifier with the known ones in turn and runs at most one branch. Short actions run in place;
 * those that wait for a dialog or a file picker are coroutines, spawned so that the menu event
 * returns without waiting. The coroutines defined here take their cells by value, so they still
 * hold them after handle_menu has returned and its reference parameters are gone.
 */
#include "src/ui/main_window/window/app_menu.hpp"

#include "shell/desktop_context.hpp"
#include "src/logging/logging.hpp"
#include "src/ui/files/panels.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "src/ui/main_window/dialogs/update_check.hpp"
#include "src/ui/main_window/startup/menu_ids.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

namespace {

vdom::Task<void> save_from_menu(SharedCells shared_cells, DialogCells dialog_cells) {
  // The outcome of the save is dropped, as nothing in the menu depends on it.
  auto saving = save_project(shared_cells, dialog_cells);
  (void)co_await std::move(saving);
}

vdom::Task<void> pick_project_to_import(SharedCells shared_cells, DialogCells dialog_cells) {
  co_await ui::files::dialog_pause();
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto asking = ui::files::open("Import Project", "Korvane Project", {std::string(PROJECT_EXTENSION)});
  auto chosen = co_await std::move(asking);
  // Without a chosen file the task ends here and the current project stays as it is.
  if (!chosen) co_return;
  auto opening = open_project_file(shared_cells, dialog_cells, std::move(*chosen));
  co_await std::move(opening);
}

// Restart and Stop ask first; Stop does not wait for the engine to go.
template <class Question, class Request>
vdom::Task<void> confirm_engine(DialogCells dialog_cells) {
  Dialog question = Question{};
  const Answer answer = co_await ask(dialog_cells, std::move(question));
  // Alternate and Cancel send no request, so an answer other than Primary leaves the engine as it
  // is.
  if (answer == Answer::Primary) ui::link::request(Request{});
}

// Shows the stored projects, from which one is opened.
void show_projects(const SharedCells& shared_cells, const PaneCells& pane_cells) {
  if (shared_cells.engine.settings.peek().view == engine::settings::View::Spl)
    set_spl_view(shared_cells, false);
  if (pane_cells.right_tab.peek() == 2) pane_cells.right_tab.set(0);
  shared_cells.prefs.write([](engine::settings::Settings& p) { p.left_pane = true; });
  // Saved after the write, so that the stored preferences already have the left pane shown.
  shared_cells.prefs.peek().save();
  pane_cells.left_tab.set(2);
}

}  // namespace

void handle_menu(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                 const PaneCells& pane_cells, std::string_view id) {
  namespace ids = menu_ids;
  // Read once for New and Save As, which show an information dialog instead of starting while the
  // link is down; the other branches go ahead without this check.
  const bool connected = ui::link::connected();
  if (id == ids::APP_QUIT) {
    // The window is null when there is no shell, and Quit then does nothing.
    if (shared_cells.window) shared_cells.window->request_close();
  } else if (id == ids::FILE_NEW) {
    if (connected)
      vdom::spawn(new_project(shared_cells, dialog_cells));
    else
      show_info(dialog_cells, "New Project", NOT_CONNECTED);
  } else if (id == ids::FILE_OPEN) {
    show_projects(shared_cells, pane_cells);
  } else if (id == ids::FILE_SAVE) {
    vdom::spawn(save_from_menu(shared_cells, dialog_cells));
  } else if (id == ids::FILE_SAVE_AS) {
    if (connected)
      dialog_cells.prompt.set(prompt::SaveAs{});
    else
      show_info(dialog_cells, "Save As", NOT_CONNECTED);
  } else if (id == ids::FILE_IMPORT) {
    vdom::spawn(pick_project_to_import(shared_cells, dialog_cells));
  } else if (id == ids::FILE_EXPORT) {
    vdom::spawn(export_project(shared_cells, dialog_cells, shared_cells.engine.file.peek().name));
  } else if (id == ids::ENGINE_START) {
    ui::link::request(ui::link::req::Start{});
  } else if (id == ids::ENGINE_RESTART) {
    vdom::spawn(confirm_engine<dialog::RestartEngine, ui::link::req::Restart>(dialog_cells));
  } else if (id == ids::ENGINE_STOP) {
    vdom::spawn(confirm_engine<dialog::StopEngine, ui::link::req::Stop>(dialog_cells));
  } else if (id == ids::HELP_OPEN_LOGS) {
    logging::open_logs_folder();
  } else if (id == ids::HELP_CHECK_UPDATES) {
    check_for_updates(dialog_cells);
  }
}

}  // namespace ui::main_window
