#include "src/web/token.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "api/client/product.hpp"
#include "api/key.hpp"

namespace web {

namespace {

constexpr std::size_t TOKEN_BYTES = 16;
constexpr std::size_t TOKEN_CHARS = 22;  // 16 bytes of URL-safe Base64 without padding

std::string system_error(int code) { return std::generic_category().message(code); }

bool well_formed(const std::string& token) {
  return token.size() == TOKEN_CHARS && std::ranges::all_of(token, [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

std::expected<std::string, std::string> read_token(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", file.string()));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
