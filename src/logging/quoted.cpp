/*
 * Turns arbitrary bytes into a double-quoted, escaped string by alternating between valid UTF-8
 * runs, escaped per character, and invalid bytes, written as hex.
 */
#include "src/logging/quoted.hpp"

#include <fmt/format.h>

#include "src/kvn/unicode.hpp"

namespace logging {
namespace {

void append(std::string& out, char32_t c, std::string_view encoded) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (kvn::detail::needs_unicode_escape(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    out += encoded;
  }
}

}  // namespace

std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto bad = kvn::detail::check_utf8(bytes.substr(pos));
    // The index counts from pos, not from the start: with pos 4 and index 2, bytes 4 and 5 are
    // decoded first.
    const std::size_t valid_end = bad.index == std::string_view::npos ? bytes.size() : pos + bad.index;
    while (pos < valid_end) {
      std::size_t length = 0;
      const char32_t c = kvn::detail::decode_utf8(bytes, pos, length);
      append(out, c, bytes.substr(pos, length));
      pos += length;
    }
    if (bad.index == std::string_view::npos) break;
    // A zero length takes all remaining bytes as invalid, so the loop still advances and ends.
    const std::size_t invalid = bad.len == 0 ? bytes.size() - pos : bad.len;
    for (std::size_t i = 0; i < invalid; ++i)
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[pos + i]));
    pos += invalid;
  }
  out += '"';
  return out;
}

}  // namespace logging
