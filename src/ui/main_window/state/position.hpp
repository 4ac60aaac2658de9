#pragma once
// The project's positions as the window uses them: the traces measured at one, and moving
// the engine to another.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/state/cells.hpp"

namespace ui::main_window {

// Indices of the traces at `position` (byte for byte), in list order, hidden ones included.
std::vector<std::uint64_t> at_position(const std::vector<engine::trace::Trace>& traces,
                                       std::string_view position);

// Makes `position` the engine's current one, dropping the alignment result first; nothing
// when it already is. The edit is dropped while the engine is not connected.
void go_to_position(const Cells& cells, const std::string& position);

}  // namespace ui::main_window
