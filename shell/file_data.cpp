/*
 * Answers questions about one file by its native path: its name, size, change time, type and
 * contents. The metadata calls each query the path anew, so two calls can see different states of
 * the file, and a failed query gives 0 instead of an error. read_bytes opens the file once and
 * takes both its checks and its data from that descriptor; read_text adds a UTF-8 check on the
 * result. Their failures are sentences for display, built with name().
 */
#include "shell/file_data.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "shell/mime.hpp"

namespace vexa_desktop::events {

namespace {

std::optional<struct stat> status_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t mib = 1u << 20;
  // Only whole mebibytes are shortened: 10485760 gives "10 MiB", while 1500000 stays "1500000
  // bytes".
  if (bytes % mib == 0) return fmt::format("{} MiB", bytes / mib);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string DesktopFileData::name() const {
  std::filesystem::path last = path.filename();
  const std::string bytes = last.string();
  if (bytes.empty() || bytes == "." || bytes == "..") return "";
  // GLib returns a new buffer here, so it is copied into a string and then freed with g_free.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text = valid;
  g_free(valid);
  return text;
}

std::uint64_t DesktopFileData::size() const {
  auto info = status_of(path);
  return info ? static_cast<std::uint64_t>(info->st_size) : 0;
}

std::uint64_t DesktopFileData::last_modified() const {
  auto info = status_of(path);
  // A negative time would wrap to a huge number in the unsigned cast below.
  if (!info || info->st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info->st_mtim.tv_sec);
}

std::string_view DesktopFileData::content_type() const { return mime_of(path); }

std::expected<std::string, std::string> DesktopFileData::read_bytes(std::size_t limit) const {
  auto failure = [&](int error) {
    return std::unexpected(fmt::format("\"{}\" could not be read: {}", name(), std::strerror(error)));
  };
  auto too_big = [&] {
    return std::unexpected(fmt::format("\"{}\" is larger than {}", name(), size_text(limit)));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  // Closes the descriptor on every return below, the error returns included.
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } closing{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(errno);
  if (S_ISDIR(info.st_mode)) return failure(EISDIR);
  // Only a regular file's st_size tells how much there is to read; for a pipe or device the check
  // in the loop is what enforces the limit.
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > limit) return too_big();
  // The file may grow while it is read: reading stops one byte past the limit.
  std::string bytes;
  char chunk[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(errno);
    if (n == 0) break;
    // Tested before appending, so the string never outgrows the limit; a file of exactly `limit`
    // bytes passes.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return too_big();
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::expected<std::string, std::string> DesktopFileData::read_text(std::size_t limit) const {
  auto bytes = read_bytes(limit);
  // With an explicit length GLib also rejects NUL bytes, so a file containing one does not count
  // as text.
  if (bytes && !g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) {
    return std::unexpected(fmt::format("\"{}\" is not UTF-8 text", name()));
  }
  return bytes;
}

}  // namespace vexa_desktop::events
