/*
 * Turns strings, characters, names and floating-point numbers into text appended to a caller's
 * string. Quoted text is copied in runs of plain ASCII, and each other character is decoded and
 * passed through the escaping function. Names are only classified here, as plain, raw or invalid;
 * the caller adds the raw prefix. Floats go through to_chars for their digits and are then laid
 * out again without an exponent.
 */
#include "src/kvn/text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "src/kvn/unicode.hpp"

namespace kvn::detail {

// Both kinds of quote are escaped, so the result fits inside `"` as well as `'`.
void append_escaped_char(std::string& out, char32_t c) {
  switch (c) {
    case 0:
      out += "\\0";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '"':
      out += "\\\"";
      return;
    case '\'':
      out += "\\'";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (needs_unicode_escape(c)) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u{";
    int shift = 20;
    while (shift > 0 && ((c >> shift) & 0xf) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xf];
    out += '}';
    return;
  }
  append_utf8(out, c);
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Runs of plain printable ASCII are copied at once.
    std::size_t j = i;
    while (j < n) {
      auto b = static_cast<unsigned char>(text[j]);
      if (b < 0x20 || b >= 0x7f || b == '"' || b == '\'' || b == '\\') break;
      ++j;
    }
    out.append(text.data() + i, j - i);
    if (j == n) break;
    std::size_t len;
    // j stands on the first byte of a character, because the run before it was pure ASCII and the
    // text is valid UTF-8.
    char32_t c = decode_utf8(text, j, len);
    append_escaped_char(out, c);
    i = j + len;
  }
  out += '"';
}

NameForm name_form(std::string_view name) {
  if (name.empty()) return NameForm::invalid;
  // The usual case: a plain ASCII identifier that is no reserved word.
  auto c0 = static_cast<unsigned char>(name[0]);
  // The excluded letters are the ones that begin the reserved words below. A new reserved word
  // with another first letter must be excluded here too, or it would pass as plain.
  if ((c0 >= 'a' && c0 <= 'z' && c0 != 't' && c0 != 'f' && c0 != 'i') ||
      (c0 >= 'A' && c0 <= 'Z' && c0 != 'S' && c0 != 'N') || c0 == '_') {
    bool ascii = true;
    for (char c : name.substr(1)) {
      auto b = static_cast<unsigned char>(c);
      if (!((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_')) {
        ascii = false;
        break;
      }
    }
    if (ascii) return NameForm::plain;
  }
  bool plain = true;
  std::size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    std::size_t len;
    char32_t c = decode_utf8(name, i, len);
    // `a.b` and `1a` break the identifier rules but use only raw-name characters, so they become
    // raw; `a b` is invalid because of the space.
    if (first ? !is_ident_start(c) : !is_ident_continue(c)) {
      plain = false;
      if (!is_raw_ident_char(c)) return NameForm::invalid;
    }
    first = false;
    i += len;
  }
  if (!plain) return NameForm::raw;
  static constexpr std::array<std::string_view, 10> reserved = {
      "true", "false", "Some", "None", "inf", "NaN", "inff32", "inff64", "NaNf32", "NaNf64"};
  for (auto r : reserved)
    if (name == r) return NameForm::raw;
  return NameForm::plain;
}

namespace {

// Lays out the shortest scientific digits of `sci` ("d.ddde±x") positionally.
void append_positional(std::string& out, const char* first, const char* last) {
  char digits[32];
  int nd = 0;
  const char* p = first;
  // At most a sign, 309 integer digits and 17 significant digits, or "0." and 340 digits.
  char text[400];
  char* t = text;
  if (*p == '-') {
    *t++ = '-';
    ++p;
  }
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  int exp = 0;
  // from_chars doesn't accept a leading `+`, so it is stepped over; a `-` is left for it to read.
  if (p != last) std::from_chars(p + 1 + (p[1] == '+'), last, exp);
  // `1.25e+02` has digits 125 and whole = 3, giving `125.0`; `1e+03` is padded with zeros to
  // `1000.0`. In both cases a digit follows the point.
  if (exp >= 0) {
    int whole = exp + 1;
    for (int i = 0; i < whole; ++i) *t++ = i < nd ? digits[i] : '0';
    *t++ = '.';
    if (nd > whole)
      for (int i = whole; i < nd; ++i) *t++ = digits[i];
    else
      *t++ = '0';
  } else {
    *t++ = '0';
    *t++ = '.';
    // `1.5e-03` gets two zeros after the point and becomes `0.0015`.
    for (int i = 0; i < -exp - 1; ++i) *t++ = '0';
    for (int i = 0; i < nd; ++i) *t++ = digits[i];
  }
  out.append(text, static_cast<std::size_t>(t - text));
}

// F stays the caller's own type, so to_chars finds the shortest digits for that precision: a float
// 0.1 gives `0.1`, not the longer digits of its double value. NaN needs signbit because `v < 0` is
// false for it.
template <class F>
void append_float(std::string& out, F v) {
  if (std::isnan(v)) {
    out += std::signbit(v) ? "-NaN" : "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  append_positional(out, buf, r.ptr);
}

}  // namespace

void append_f32(std::string& out, float v) { append_float(out, v); }
void append_f64(std::string& out, double v) { append_float(out, v); }

}  // namespace kvn::detail
