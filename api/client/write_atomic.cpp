/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, and
 * clears away temporaries whose writer is gone. write_atomic_with makes its system calls through a
 * FileOps, in the order open, write, fsync, close, rename, then a sync of the folder; a failure up
 * to the rename goes through `fail`. temporary_of and writer_of are two halves of one name format
 * and must change together.
 */
#include "api/client/write_atomic.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "api/client/file_ops.hpp"

namespace api::client {
namespace {

constexpr std::string_view temp_suffix = ".tmp";

// The temporary file of a write of `target`: the target's path, ".", the process id, ".", the
// process's count of writes and ".tmp".
std::string temporary_of(const std::filesystem::path& target, std::uint64_t n) {
  // Staying in the target's own folder keeps the rename within one file system, where it replaces
  // the name in one step.
  return target.native() + "." + std::to_string(::getpid()) + "." + std::to_string(n) + std::string(temp_suffix);
}

// Takes ".<number>" off the end of `name`: plain decimal as std::to_string writes it, no sign
// and no leading zero.
std::optional<std::uint64_t> take_number(std::string_view& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view digits = name.substr(dot + 1);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  name = name.substr(0, dot);
  return value;
}

// The process id in a temporary file's name; none for any name a write does not give.
std::optional<pid_t> writer_of(std::string_view name) {
  if (!name.ends_with(temp_suffix)) return std::nullopt;
  name.remove_suffix(temp_suffix.size());
  if (!take_number(name)) return std::nullopt;
  const auto pid = take_number(name);
  // kill takes 0 and negative numbers as process groups, so neither may come out of a name. From
  // "app.bin.4211.7.tmp" the count 7 is taken first, then 4211 as the id, and "app.bin" is left.
  if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max()) || name.empty())
    return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// Signal 0 only asks whether the process could be signalled; EPERM means it exists but may not be.
bool running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

namespace detail {
namespace {

// Gives each write in the process its own temporary name, even when threads write the same target.
// Relaxed order is enough, as only the number matters.
std::atomic<std::uint64_t> temp_counter{0};

std::error_code last_error() { return {errno, std::system_category()}; }

// For calls that report failure as -1 with errno. close is not passed through it, since on Linux
// the descriptor is released even when EINTR comes back.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

std::expected<void, std::error_code> write_all(const FileOps& ops, int fd, std::span<const std::byte> bytes) {
  constexpr std::size_t max_chunk = INT_MAX;  // 2,147,483,647 bytes per call
  while (!bytes.empty()) {
    const std::size_t chunk = std::min(bytes.size(), max_chunk);
    const ssize_t n = retry_interrupted([&] { return ops.write(fd, bytes.data(), chunk); });
    if (n < 0) return std::unexpected(last_error());
    // Without this a call that makes no progress would be repeated for ever.
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    // write may take less than asked: if 4 of 10 bytes went, the next round offers the other 6.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes the rename durable; the write already counts as done, so failures are ignored.
void sync_folder(const FileOps& ops, const std::filesystem::path& folder) {
  const int fd = ops.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  retry_interrupted([&] { return ops.fsync(fd); });
  ops.close(fd);
}

}  // namespace

FileOps FileOps::system() {
  return {
      .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      .write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      .fsync = [](int fd) { return ::fsync(fd); },
      .close = [](int fd) { return ::close(fd); },
      .rename = [](const char* from, const char* to) { return ::rename(from, to); },
      .unlink = [](const char* path) { return ::unlink(path); },
  };
}

std::expected<void, std::error_code> write_atomic_with(const FileOps& ops,
                                                       const std::filesystem::path& target,
                                                       std::span<const std::byte> bytes) {
  const std::string temp = temporary_of(target, temp_counter.fetch_add(1, std::memory_order_relaxed));

  // O_TRUNC empties a leftover of the same name from an earlier process that had this id.
  const int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // Callers pass last_error() as an argument, so errno is read before close and unlink can change
  // it.
  auto fail = [&](std::error_code error, bool open) {
    if (open) ops.close(fd);
    ops.unlink(temp.c_str());
    return std::unexpected(error);
  };
  if (fd < 0) return fail(last_error(), false);

  if (auto written = write_all(ops, fd, bytes); !written) return fail(written.error(), true);
  // Must come before the rename, or a power cut could leave the final name on a file whose bytes
  // never reached the disk.
  if (retry_interrupted([&] { return ops.fsync(fd); }) != 0) return fail(last_error(), true);
  ops.close(fd);
  if (ops.rename(temp.c_str(), target.c_str()) != 0) return fail(last_error(), false);

  sync_folder(ops, target.parent_path());
  return {};
}

}  // namespace detail

std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> removed;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error midway ends the walk with
  // what was removed so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto writer = writer_of(it->path().filename().native());
    std::error_code type_error;
    // symlink_status does not follow links, so a link with a fitting name is left alone.
    if (!writer || it->symlink_status(type_error).type() != std::filesystem::file_type::regular || running(*writer))
      continue;
    if (std::error_code gone; std::filesystem::remove(it->path(), gone)) removed.push_back(it->path());
  }
  return removed;
}

std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::byte> bytes) {
  static const detail::FileOps ops = detail::FileOps::system();
  return detail::write_atomic_with(ops, target, bytes);
}

}  // namespace api::client
