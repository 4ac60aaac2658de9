#pragma once
// SHA-256 of bytes in memory and lower-case hexadecimal text.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace api {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256_bytes(std::span<const std::uint8_t> bytes);
Digest sha256_bytes(std::string_view bytes);

// Two lower-case digits per byte, most significant half first; empty in, empty out.
std::string hex(std::span<const std::uint8_t> bytes);

}  // namespace api
