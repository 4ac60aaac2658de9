#pragma once
// UTF-8 decoding and the Unicode character classes the notation needs.

#include <cstddef>
#include <string>
#include <string_view>

namespace kvn::detail {

// Decodes the character at `pos` of valid UTF-8 and returns its byte length in `len`.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t& len);
void append_utf8(std::string& out, char32_t c);

struct Utf8Error {
  std::size_t index;  // first byte of the bad sequence
  std::size_t len;    // bytes of the invalid sequence; 0 when the text ends inside it
};
// The first invalid sequence of `s`, or index == npos when `s` is valid UTF-8.
Utf8Error check_utf8(std::string_view s);
inline bool is_utf8(std::string_view s) { return check_utf8(s).index == std::string_view::npos; }
// Bytes read as UTF-8, each invalid sequence (its maximal part) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_ident_start_other(char32_t c);     // beyond ASCII
bool is_ident_continue_other(char32_t c);  // beyond ASCII
inline bool is_ident_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return is_ident_start_other(c);
}
inline bool is_ident_continue(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return is_ident_continue_other(c);
}
// A character of a raw name: identifier characters and `.`, `+`, `-`.
inline bool is_raw_ident_char(char32_t c) { return c == '.' || c == '+' || c == '-' || is_ident_continue(c); }
// Whitespace between tokens (the pattern whitespace set).
inline bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0x200e || c == 0x200f || c == 0x2028 ||
         c == 0x2029;
}
// Whether the writer escapes the character as \u{...}: not printable, or a combining mark.
bool needs_unicode_escape(char32_t c);

}  // namespace kvn::detail
