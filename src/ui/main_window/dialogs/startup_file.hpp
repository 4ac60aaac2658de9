#pragma once
// Project files handed to the window: before it starts (the system's list, else the first
// command-line argument), and by the system while it runs. Each opens once the engine is
// connected.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/launch.hpp"
#include "shell/loop_event.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// On the first render: from now on the window handles opened files itself. The last file
// handed over before, else the first of the command line's files, whatever it names.
std::optional<std::filesystem::path> take_startup_file(
    const std::vector<std::string>& arguments = vexa_desktop::launch::command_line_files());

// Effect body on the link state: a waiting file opens once the engine is connected.
void open_startup_file(const SharedCells& shared_cells, const DialogCells& dialog_cells);

// The window's handler of loop events: of an opened-files event, the last local file opens.
void on_open_file(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                  const vexa_desktop::LoopEvent& event);

}  // namespace ui::main_window
