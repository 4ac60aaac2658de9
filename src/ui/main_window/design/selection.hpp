#pragma once
// Which source the design tools work on, and the trace flags the lists switch.
#include <cstdint>
#include <string>

#include "src/ui/main_window/state/cells.hpp"

namespace ui::main_window {

// The picked source when the project still has it (byte for byte), else the first source,
// else empty: a stale pick needs no repair.
std::string current_source(const Cells& cells);

// Shows or hides, ticks or unticks the trace at `index` of the mirror's list; nothing for an
// index past the list. Only the engine's answer changes the list.
void toggle_trace_visible(const Cells& cells, std::uint64_t index);
void toggle_trace_used(const Cells& cells, std::uint64_t index);

}  // namespace ui::main_window
