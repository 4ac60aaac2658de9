#pragma once
// Character classes and number suffixes shared by the reader's parts.

#include <optional>
#include <string_view>

#include "src/kvn/messages.hpp"

namespace kvn::detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// The value of a digit in bases up to 36; 99 for anything else.
inline int digit_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The number kind a type suffix such as `u8` or `f32` names.
std::optional<Num> suffix_kind(std::string_view s);

}  // namespace kvn::detail
