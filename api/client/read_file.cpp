/*
 * Reads a regular file completely into a string or a byte vector, up to a size limit. Both public
 * functions share one template, which opens without blocking, checks the type and size on the open
 * descriptor, and then reads until the end. Failures come back as error codes, including running
 * out of memory.
 */
#include "api/client/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace api::client {
namespace {

class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "file refusal"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code last_error() { return {errno, std::system_category()}; }

// Closes the descriptor however the read ends.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

template <class Bytes>
std::expected<Bytes, std::error_code> read_whole(const std::filesystem::path& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  const Descriptor open{fd};
  struct stat st {};
  // Asking the descriptor and not the path means the checks concern the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_regular_file());
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return std::unexpected(too_large);
  Bytes out;
  try {
    // The reported size is only a hint for the allocation; the loop runs until read returns 0.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(last_error());
      if (got == 0) return out;
      // A file that grows while it is read is held to the same limit.
      if (static_cast<std::size_t>(got) > limit - out.size()) return std::unexpected(too_large);
      out.insert(out.end(), buffer, buffer + got);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  }
}

}  // namespace

std::error_code not_a_regular_file() {
  // Error categories are compared by address, so all these codes must share one instance. The
  // value is 1 because an error_code of 0 tests as no error.
  static const RefusalCategory category;
  return {1, category};
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path, std::size_t limit) {
  return read_whole<std::string>(path, limit);
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const std::filesystem::path& path,
                                                                           std::size_t limit) {
  return read_whole<std::vector<std::uint8_t>>(path, limit);
}

}  // namespace api::client
