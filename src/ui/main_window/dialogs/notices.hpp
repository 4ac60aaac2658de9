#pragma once
// Dialogs the engine opens by itself: its notices, and the offer to restart an engine of
// another build.
#include <optional>
#include <string>

#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"

namespace ui::main_window {

// Effect body: a notice (non-zero count) replaces any dialog, titled "Korvane".
void show_engine_notice(const SharedCells& shared_cells, const DesignCells& design_cells,
                        const DialogCells& dialog_cells);

// What the build check tells about one link state.
struct BuildWarning {
  std::string key;  // the engine's pid, or the mismatch detail: warned once each
  std::string message;
  bool engine_newer = false;
  friend bool operator==(const BuildWarning&, const BuildWarning&) = default;
};
std::optional<BuildWarning> build_warning(const ui::link::Link& link);

// Effect body on the link state: warns once per engine process (or detail), after any open
// dialog has closed; "Restart Engine" restarts it.
void check_engine_build(const SharedCells& shared_cells, const DialogCells& dialog_cells);

}  // namespace ui::main_window
