#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace api::client {

// Replaces the file at `target` with exactly `bytes`: either the complete new file
// appears under the final name or the old one stays as it was. The target's folder
// must exist. On failure the system's error is returned and no temporary file remains.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes);

inline std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                         std::string_view text) {
  return write_atomic(target, std::as_bytes(std::span(text.data(), text.size())));
}

// Removes from `folder` (not its sub-folders) what writes cut short by a kill left behind:
// regular files named exactly as write_atomic names its temporary files, whose process id is
// no running process's. A running process's temporary file may be on its way to its target, and
// a process id in use again only keeps a stale file a while longer. Gives the paths removed.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace api::client
