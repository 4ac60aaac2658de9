#pragma once
// Dialogs the engine opens by itself: its notices, and the offer to restart an engine of
// another build.
#include <optional>
#include <string>

#include "src/ui/main_window/core/cells.hpp"

namespace ui::main_window {

// Effect body: a notice (non-zero count) replaces any dialog, titled "Korvane".
void show_engine_notice(const Cells& cells);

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
void check_engine_build(const Cells& cells);

}  // namespace ui::main_window
