#pragma once
// Fetching an offered build into the Downloads folder behind a Busy dialog; the install is the
// user's.
#include "api/client/update/info.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Shows "Updating to {}…" until the file is checked and saved, then where it is (and opens its
// folder), or why it failed.
vdom::Task<void> install_update(DialogCells dialog_cells, api::UpdateInfo info);

}  // namespace ui::main_window
