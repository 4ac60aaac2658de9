/*
 * Supplies key material and its text form: bytes come from the kernel, text is Base64 rewritten in
 * place, and comparison is left to OpenSSL.
 */
#include "api/key.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "api/base64.hpp"

namespace api {

std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may return fewer bytes than asked for, so each pass requests just the remainder.
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::generic_category().message(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  std::string text = base64_encode(bytes);
  for (char& c : text) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return text;
}

bool key_text_matches(std::string_view candidate, std::string_view expected) {
  // CRYPTO_memcmp reads the same count from both sides, so unequal lengths must leave first.
  if (candidate.size() != expected.size()) return false;
  return CRYPTO_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}

}  // namespace api
