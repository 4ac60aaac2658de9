#pragma once
// Asking the update service for a newer build: from the Help menu, where every outcome gets a
// dialog, and once at start, where only a newer build is told.
#include <string>

#include "src/ui/main_window/core/dialog_cells.hpp"

namespace ui::main_window {

// A release key other than the built-in one, provided as a context above the main window.
struct ReleaseKey {
  std::string base64;
};

// Help › Check for Updates: the offer of a newer build, "Up to date", or the failure.
void check_for_updates(const DialogCells& dialog_cells);

// The check at start: a newer build is told once no dialog is open; a failure is only logged.
void startup_update_check(const DialogCells& dialog_cells);

}  // namespace ui::main_window
