#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>

namespace api::client::detail {

// The system calls an atomic write makes; tests swap single calls for failing ones.
// Each follows the system's convention: -1 with errno set on failure.
struct FileOps {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
  std::function<int(const char* path)> unlink;

  static FileOps system();
};

std::expected<void, std::error_code> write_atomic_with(const FileOps& ops,
                                                       const std::filesystem::path& target,
                                                       std::span<const std::byte> bytes);

}  // namespace api::client::detail
