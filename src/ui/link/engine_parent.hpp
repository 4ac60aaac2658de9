#pragma once
// The parent of the engine process, read from the system's process table: an engine whose
// parent changed while it was connected lost its supervisor.
#include <cstdint>
#include <optional>

namespace ui::link {

// The parent process id of process `pid`; none when it cannot be read.
std::optional<std::uint32_t> parent_of(std::uint32_t pid);

}  // namespace ui::link
