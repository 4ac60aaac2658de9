#pragma once
// The traces the project measured at one position.
#include <cstdint>
#include <string_view>
#include <vector>

#include "src/engine/trace/trace.hpp"

namespace ui::main_window {

// Indices of the traces at `position` (byte for byte), in list order, hidden ones included.
std::vector<std::uint64_t> at_position(const std::vector<engine::trace::Trace>& traces,
                                       std::string_view position);

}  // namespace ui::main_window
