#pragma once
// The engine process as the window sees it: which build it would start, and starting one.
// There is no helper application on this platform: the window starts its own executable in
// the supervisor role.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace ui::link {

// The modification time of the engine build this window would start (its own executable),
// whole seconds since 1970, 0 when unknown; taken once per process.
std::uint64_t engine_mtime();

// Starts `exe` (the running executable when none) with "--engine" "--supervise" in a session
// of its own, standard streams on the null device, no other descriptor and default signal
// handling, and returns at once; a thread of this module reaps that child when it ends.
// Outcomes are logged.
void spawn_engine(std::optional<std::filesystem::path> exe = std::nullopt);

}  // namespace ui::link
