#pragma once
// Start at login: the Engine card's change and the watch that picks up outside changes.
#include <chrono>

#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/remote_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

inline constexpr std::chrono::seconds LOGIN_STATUS_POLL{2};

// Writes or removes the autostart entry, shows why when that failed, then shows what the
// entry now says. Turning it off stops nothing that runs.
vdom::Task<void> set_start_at_login(DialogCells dialog_cells, RemoteCells remote_cells, bool on);
// For the window's life: the entry's status every 2 s, written only when it changed.
vdom::Task<void> poll_login_item(RemoteCells remote_cells);

}  // namespace ui::main_window
