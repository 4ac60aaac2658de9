/*
 * Fills a key with random bytes and encodes keys as text; a failing random source becomes an error
 * text, not a weaker key.
 */
#include "shell/key.hpp"

#include <fmt/format.h>

namespace vexa_desktop::edits {

std::expected<Key, std::string> create_secure_key() {
  Key key{};
  if (auto filled = api::random_bytes(key); !filled) {
    return std::unexpected(fmt::format("Failed to make a key for the edit socket: {}", filled.error()));
  }
  return key;
}

std::string encode_key_string(const Key& key) { return api::base64url_encode(key); }

}  // namespace vexa_desktop::edits
