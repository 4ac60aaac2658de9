#pragma once

#include <cstdint>
#include <filesystem>

namespace proto {

// Modification time of the file at `path` (links followed) in whole seconds since 1970;
// 0 when it cannot be read or lies before 1970.
std::uint64_t mtime_of(const std::filesystem::path& path);

// mtime_of the running executable, taken on the first call and kept for the process's
// life, so it names the file the process was started from even after a replacement.
std::uint64_t exe_mtime();

}  // namespace proto
