#include "src/ui/main_window/dialogs/startup_file.hpp"

#include <mutex>
#include <system_error>

#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "src/ui/main_window/startup/opened_files.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

std::optional<std::filesystem::path> take_startup_file(const std::vector<std::string>& arguments) {
  OPENED_FILES_TAKEN.store(true, std::memory_order_release);
  std::vector<std::filesystem::path> handed;
  {
    std::lock_guard held(OPENED_FILES.lock);
    handed.swap(OPENED_FILES.paths);
  }
  if (!handed.empty()) return handed.back();
  if (arguments.empty()) return std::nullopt;
  // Whatever it names: opening it tells the user why a file that is no project file is not read.
  std::error_code error;
  return std::filesystem::absolute(arguments.front(), error);
}

void open_startup_file(const SharedCells& shared_cells, const DialogCells& dialog_cells) {
  if (!is_connected(shared_cells.engine.link()) || !*dialog_cells.startup_file) return;
  auto path = std::move(**dialog_cells.startup_file);
  dialog_cells.startup_file->reset();
  vdom::spawn(open_project_file(shared_cells, dialog_cells, std::move(path)));
}

void on_open_file(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                  const vexa_desktop::LoopEvent& event) {
  const auto* opened = std::get_if<vexa_desktop::FilesOpened>(&event);
  if (!opened || launch_arguments(*opened)) return;
  for (auto url = opened->urls.rbegin(); url != opened->urls.rend(); ++url) {
    if (auto path = local_file(*url)) {
      vdom::spawn(open_project_file(shared_cells, dialog_cells, std::move(*path)));
      return;
    }
  }
}

}  // namespace ui::main_window
