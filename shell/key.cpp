#include "shell/key.hpp"

#include "api/base64.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vexa_desktop::edits {

Key create_secure_key() {
  Key key{};
  std::size_t filled = 0;
  while (filled < key.size()) {
    ssize_t n = getrandom(key.data() + filled, key.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "entropy source");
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
