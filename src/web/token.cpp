#include "src/web/token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "api/key.hpp"
#include "src/logging/logging.hpp"

namespace web {

namespace {

const logging::Module log{"web"};

constexpr std::size_t TOKEN_BYTES = 16;
constexpr std::size_t TOKEN_CHARS = 22;  // 16 bytes of URL-safe Base64 without padding

std::string system_error(int code) { return std::generic_category().message(code); }

bool well_formed(const std::string& token) {
  return token.size() == TOKEN_CHARS && std::ranges::all_of(token, [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

// Reads by descriptor: a folder or a device in the token's place is an error text, never an
// exception. A token others could read or change is made private again.
std::expected<std::string, std::string> read_token(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("cannot read {}: {}", file.string(), system_error(errno)));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(fmt::format("{} is not a file", file.string()));
  }
  if ((info.st_mode & 07777) != 0600) {
    const bool fixed = ::fchmod(fd, 0600) == 0;
    log.warn(fmt::format("web: {} had mode {:o}: {}", file.string(), info.st_mode & 07777,
                         fixed ? "set to 0600" : fmt::format("not changed: {}", system_error(errno))));
  }
  // A line feed may follow the token; anything longer is not a token file.
  std::array<char, TOKEN_CHARS + 3> buffer{};
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(fmt::format("cannot read {}: {}", file.string(), system_error(error)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string text(buffer.data(), got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!well_formed(text)) return std::unexpected(fmt::format("{} holds no token", file.string()));
  return text;
}

// Writes a new token to a private temporary file and links it under the final name, so that a
// reader never sees half a token and of two processes racing only one token wins.
std::expected<void, std::string> make_token(const std::filesystem::path& file) {
  std::array<std::uint8_t, TOKEN_BYTES> bytes{};
  if (auto filled = api::random_bytes(bytes); !filled) return std::unexpected(filled.error());
  std::string token = api::base64url_encode(bytes);
  token.resize(TOKEN_CHARS);  // the padding carries nothing
  token.push_back('\n');

  const auto temporary = std::filesystem::path(file).concat(fmt::format(".{}.tmp", ::gettid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(fmt::format("cannot make {}: {}", temporary.string(), system_error(errno)));
  const bool written =
      ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size()) && ::fsync(fd) == 0;
  ::close(fd);
  const int linked = written ? ::link(temporary.c_str(), file.c_str()) : -1;
  const int error = errno;
  ::unlink(temporary.c_str());
  if (!written) return std::unexpected(fmt::format("cannot write {}", temporary.string()));
  if (linked != 0 && error != EEXIST) {
    return std::unexpected(fmt::format("cannot make {}: {}", file.string(), system_error(error)));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> pairing_token(const std::filesystem::path& folder) {
  const auto file = folder / TOKEN_FILE;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (auto made = make_token(file); !made) return std::unexpected(made.error());
  }
  return read_token(file);
}

std::expected<std::string, std::string> pairing_token() {
  const auto folder = api::client::product.config_dir();
  if (!folder) return std::unexpected(std::string("no configuration folder"));
  return pairing_token(*folder);
}

}  // namespace web
