#pragma once
// Helpers for random secrets handed to a peer as text: random bytes, their URL-safe text and
// a comparison that takes the same time wherever the texts differ.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace api {

// Fills `out` from the system's entropy source; the system's error text when it fails.
std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out);

// URL-safe Base64: '-' and '_' in place of '+' and '/', "=" padding kept.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Equal length, then every byte compared without stopping at the first difference.
bool key_text_matches(std::string_view candidate, std::string_view expected);

}  // namespace api
