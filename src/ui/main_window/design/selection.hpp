#pragma once
// Which source the design tools work on.
#include <string>

#include "src/ui/main_window/state/cells.hpp"

namespace ui::main_window {

// The picked source when the project still has it (byte for byte), else the first source,
// else empty: a stale pick needs no repair.
std::string current_source(const Cells& cells);

}  // namespace ui::main_window
