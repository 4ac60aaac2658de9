#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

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

}  // namespace api::client
