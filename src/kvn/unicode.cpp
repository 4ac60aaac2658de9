/*
 * Decodes, encodes and checks UTF-8, and sorts characters into classes with ICU's property tables.
 * The decoder and encoder trust their input, so bytes from outside have to pass check_utf8 first.
 * The lossy conversion is built on that check, using the position and length it reports to replace
 * bad bytes and go on after them.
 */
#include "src/kvn/unicode.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

namespace kvn::detail {

// `pos` must be on the first byte of a character, since the lead byte alone decides how many bytes
// are read. C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t& len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    len = 1;
    return c;
  }
  if (c < 0xe0) {
    len = 2;
    return (char32_t(c & 0x1f) << 6) | (b(1) & 0x3f);
  }
  if (c < 0xf0) {
    len = 3;
    return (char32_t(c & 0x0f) << 12) | (char32_t(b(1) & 0x3f) << 6) | (b(2) & 0x3f);
  }
  len = 4;
  return (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3f) << 12) | (char32_t(b(2) & 0x3f) << 6) |
         (b(3) & 0x3f);
}

// Each later byte carries six bits under the prefix 0x80: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// Follows the UTF-8 well-formedness table: overlong forms, surrogates and values above
// U+10FFFF are invalid; `len` reports how many bytes form the invalid prefix.
Utf8Error check_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Plain ASCII sixteen bytes at a time, then eight: a project's text is almost all of it.
#if defined(__SSE2__)
    while (i + 16 <= n &&
           _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) == 0)
      i += 16;
#endif
    while (i + 8 <= n) {
      std::uint64_t chunk;
      std::memcpy(&chunk, p + i, 8);
      // The mask picks the top bit of each of the eight bytes; if one is set, the code below goes
      // on byte by byte.
      if (chunk & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // These bounds are for the second byte only. Narrowing them rejects overlong forms after E0
    // and F0, surrogates after ED, and values above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      need = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      need = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      need = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      // A stray continuation byte, C0, C1 or anything from F5 up can't begin a sequence.
      return {i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= n) return {i, 0};
      unsigned char d = p[i + k];
      bool ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xbf);
      // k counts the bytes that were still good: in E2 82 41 the third one fails, so the length is
      // 2 and 41 can be read again as a character of its own.
      if (!ok) return {i, k};
    }
    i += need + 1;
  }
  return {std::string_view::npos, 0};
}

// For `a`, E2, 82, `A` the check reports index 1 and length 2, so the result is `a`, U+FFFD, `A`.
// The loop moves on each time because a length of 0 ends it.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto bad = check_utf8(bytes.substr(pos));
    if (bad.index == std::string_view::npos) {
      out.append(bytes.substr(pos));
      break;
    }
    out.append(bytes.substr(pos, bad.index));
    out += "\xEF\xBF\xBD";
    if (bad.len == 0) break;  // the bytes end inside the sequence
    pos += bad.index + bad.len;
  }
  return out;
}

bool is_ident_start_other(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}

bool is_ident_continue_other(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

bool needs_unicode_escape(char32_t c) {
  // ASCII is settled without ICU. This also keeps the ordinary space out of the space separator
  // case below, which does escape U+00A0.
  if (c < 0x80) return c < 0x20 || c == 0x7f;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace kvn::detail
