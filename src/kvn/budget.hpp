#pragma once
// What one write or read may spend: nesting depth and, when reading, memory.
#include <cstddef>

namespace kvn::detail {

// Nesting: writer and reader spend one unit for each nested value (a field value, a list,
// tuple or map item, a map key, an optional, variant or result payload) while it is inside
// it, and nothing for the brackets around them, so whatever was written reads back.
inline constexpr int nesting_budget = 128;

// Memory: a value read from a text may take at most this many bytes per byte of its text
// (list and map storage as allocated, texts by their length), plus a floor for short texts.
// The system's own records take well under one byte per byte of text.
inline constexpr std::size_t decoded_bytes_per_text_byte = 4;
inline constexpr std::size_t decoded_bytes_floor = std::size_t{1} << 20;

constexpr std::size_t decoded_allowance(std::size_t text_bytes) {
  return decoded_bytes_floor + decoded_bytes_per_text_byte * text_bytes;
}

}  // namespace kvn::detail
