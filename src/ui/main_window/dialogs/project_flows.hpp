#pragma once
// The window's side of working with projects: saving, the unsaved-changes question, new,
// open, importing a file and exporting a stored project. The engine does the work; these
// flows ask it and watch the mirror for the outcome.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/ui/link/mirror.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

using ui::link::NOT_CONNECTED;
inline constexpr std::string_view PROJECT_EXTENSION = "kvproject";

// True once the engine reports the project clean; false when not connected, unnamed (Save As
// opens instead), refused by a notice, or unconfirmed after 10 s (which the user is told).
vdom::Task<bool> save_project(SharedCells shared_cells, DialogCells dialog_cells);
// True when the open project may be replaced: nothing unsaved, "Don't Save", or saved.
vdom::Task<bool> confirm_unsaved(SharedCells shared_cells, DialogCells dialog_cells);
vdom::Task<void> new_project(SharedCells shared_cells, DialogCells dialog_cells);
vdom::Task<void> open_project(SharedCells shared_cells, DialogCells dialog_cells, std::string name);
// Imports a project file under its stem; kept for later while the engine is not connected. A
// file that is no regular file, is larger than an Import line carries or cannot be read is
// refused with a message that says why.
vdom::Task<void> open_project_file(SharedCells shared_cells, DialogCells dialog_cells,
                                   std::filesystem::path path);
// Writes the engine's stored file of project `name` where the user says.
vdom::Task<void> export_project(SharedCells shared_cells, DialogCells dialog_cells, std::string name);

// The name an imported file gets: its last component without the text from its last dot on
// (a leading only dot stays), invalid UTF-8 replaced.
std::string import_name(const std::filesystem::path& path);

}  // namespace ui::main_window
