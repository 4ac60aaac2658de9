#pragma once
// The two secrets of the edit channel: a page proves itself with the client key in its
// connection path, the server proves itself with the server key as its first message.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "api/key.hpp"

namespace vexa_desktop::edits {

using Key = std::array<std::uint8_t, 256>;

// 256 bytes from the system's entropy source; the error text when the source fails.
std::expected<Key, std::string> create_secure_key();

// URL-safe Base64 with "=" padding: 344 characters, never "/" or "+".
std::string encode_key_string(const Key& key);

using api::key_text_matches;

}  // namespace vexa_desktop::edits
