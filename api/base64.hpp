#pragma once
// Standard Base64 (RFC 4648 alphabet with '+' and '/', '=' padding). The decoder takes
// only the canonical form, so one byte sequence has exactly one accepted text.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace api {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Fails with a short description on any character outside the alphabet (white space
// included), a length that is not a multiple of four, missing or misplaced padding,
// or unused low bits that are not zero.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

}  // namespace api
