#pragma once
// What the Export card's buttons and the console prompt do: the exports through the save panel,
// the parts a console send includes, the Wing send with its route, forgetting and resending
// routes. Each leaves its outcome in the status note.
#include <cstdint>
#include <string>

#include "src/engine/design/parts.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// The preferences' last console target, "bus 1" before any.
std::string wing_prompt_target(const engine::settings::Settings& prefs);

void export_text(const SharedCells& shared_cells);
void export_galileo(const SharedCells& shared_cells, const DesignCells& design_cells);
void open_wing_prompt(const SharedCells& shared_cells, const DialogCells& dialog_cells);
// Flips one flag of the preferences' parts and saves them.
void flip_wing_part(const SharedCells& shared_cells, bool engine::design::Parts::*part);
// Drops the route at `index` from the current strip; nothing goes to the console.
void forget_current_route(const SharedCells& shared_cells, const DesignCells& design_cells,
                          std::uint64_t index);
// Every route of every strip, sent again to the console in the preferences.
void send_all_routes(const SharedCells& shared_cells);

// The console prompt's submit: remembers the console, sends the current strip (with the chosen
// zone) to `target` at `ip` on the blocking pool and records the route on the strip. The note
// lands only while the same source is current.
void send_strip_to_wing(const SharedCells& shared_cells, const DesignCells& design_cells, std::string ip,
                        std::string target);

}  // namespace ui::main_window
