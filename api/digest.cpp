/*
 * Hashes bytes with OpenSSL's one-shot SHA256 and spells bytes as hexadecimal; the text overload
 * only views its characters as bytes for the span one.
 */
#include "api/digest.hpp"

#include <openssl/sha.h>

namespace api {

Digest sha256_bytes(std::span<const std::uint8_t> bytes) {
  Digest out{};
  SHA256(bytes.data(), bytes.size(), out.data());
  return out;
}

Digest sha256_bytes(std::string_view bytes) {
  return sha256_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // 0xa7 gives 'a' from the high half, then '7' from the low one.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

}  // namespace api
