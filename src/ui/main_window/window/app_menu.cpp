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

vdom::Task<void> save_from_menu(Cells cells) {
  auto saving = save_project(cells);
  (void)co_await std::move(saving);
}

vdom::Task<void> pick_project_to_import(Cells cells) {
  co_await ui::files::dialog_pause();
  // Named first: g++ 12 mishandles temporaries in co_await.
  auto asking = ui::files::open("Import Project", "Korvane Project", {std::string(PROJECT_EXTENSION)});
  auto chosen = co_await std::move(asking);
  if (!chosen) co_return;
  auto opening = open_project_file(cells, std::move(*chosen));
  co_await std::move(opening);
}

// Restart and Stop ask first; Stop does not wait for the engine to go.
template <class Question, class Request>
vdom::Task<void> confirm_engine(Cells cells) {
  Dialog question = Question{};
  const Answer answer = co_await ask(cells, std::move(question));
  if (answer == Answer::Primary) ui::link::request(Request{});
}

// Shows the stored projects, from which one is opened.
void show_projects(const Cells& cells) {
  if (cells.shared.engine.settings.peek().view == engine::settings::View::Spl) set_spl_view(cells, false);
  if (cells.panes.right_tab.peek() == 2) cells.panes.right_tab.set(0);
  cells.shared.prefs.write([](engine::settings::Settings& p) { p.left_pane = true; });
  cells.shared.prefs.peek().save();
  cells.panes.left_tab.set(2);
}

}  // namespace

void handle_menu(const Cells& cells, std::string_view id) {
  namespace ids = menu_ids;
  const bool connected = ui::link::connected();
  if (id == ids::APP_QUIT) {
    if (cells.shared.window) cells.shared.window->request_close();
  } else if (id == ids::FILE_NEW) {
    if (connected)
      vdom::spawn(new_project(cells));
    else
      show_info(cells, "New Project", NOT_CONNECTED);
  } else if (id == ids::FILE_OPEN) {
    show_projects(cells);
  } else if (id == ids::FILE_SAVE) {
    vdom::spawn(save_from_menu(cells));
  } else if (id == ids::FILE_SAVE_AS) {
    if (connected)
      cells.dialogs.prompt.set(prompt::SaveAs{});
    else
      show_info(cells, "Save As", NOT_CONNECTED);
  } else if (id == ids::FILE_IMPORT) {
    vdom::spawn(pick_project_to_import(cells));
  } else if (id == ids::FILE_EXPORT) {
    vdom::spawn(export_project(cells, cells.shared.engine.file.peek().name));
  } else if (id == ids::ENGINE_START) {
    ui::link::request(ui::link::req::Start{});
  } else if (id == ids::ENGINE_RESTART) {
    vdom::spawn(confirm_engine<dialog::RestartEngine, ui::link::req::Restart>(cells));
  } else if (id == ids::ENGINE_STOP) {
    vdom::spawn(confirm_engine<dialog::StopEngine, ui::link::req::Stop>(cells));
  } else if (id == ids::HELP_OPEN_LOGS) {
    logging::open_logs_folder();
  } else if (id == ids::HELP_CHECK_UPDATES) {
    check_for_updates(cells);
  }
}

}  // namespace ui::main_window
