#include "shell/key.hpp"

#include "api/base64.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace vexa_desktop::edits {

std::expected<Key, std::string> create_secure_key() {
  Key key{};
  std::size_t filled = 0;
  while (filled < key.size()) {
    ssize_t n = getrandom(key.data() + filled, key.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("Failed to make a key for the edit socket: {}",
                                         std::generic_category().message(errno)));
    }
    filled += static_cast<std::size_t>(n);
  }
  return key;
}

std::string encode_key_string(const Key& key) {
  std::string text = api::base64_encode(std::span<const std::uint8_t>(key));
  for (char& c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

bool key_text_matches(std::string_view candidate, std::string_view expected) {
  if (candidate.size() != expected.size()) return false;
  return CRYPTO_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}

}  // namespace vexa_desktop::edits
