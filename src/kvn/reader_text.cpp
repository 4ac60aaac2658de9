// Texts in double quotes and raw texts, with their escapes.
#include "src/kvn/reader.hpp"
#include "src/kvn/reader_chars.hpp"
#include "src/kvn/unicode.hpp"

namespace kvn::detail {

// After the backslash. In texts `\x` runs must form UTF-8; in characters one `\x` must be
// ASCII; in byte strings any byte goes.
bool Reader::escape(std::string& out, Quoted kind) {
  if (at_end()) return fail(msg::string_end);
  char e = src_[pos_++];
  switch (e) {
    case '"':
      out += '"';
      return true;
    case '\'':
      out += '\'';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '0':
      out += '\0';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'x': {
      // Bytes are gathered apart and reach `out` only once they are accepted, so a broken sequence
      // adds nothing to it.
      std::string bytes;
      for (;;) {
        if (pos_ + 2 > src_.size()) {
          pos_ = src_.size();
          return fail(msg::string_end);
        }
        int h = hex_value(src_[pos_]), l = hex_value(src_[pos_ + 1]);
        if (h < 0 || l < 0) return fail(msg::non_hex);
        pos_ += 2;
        bytes += static_cast<char>(h * 16 + l);
        if (kind == Quoted::bytes) break;
        if (kind == Quoted::character && static_cast<unsigned char>(bytes[0]) > 0x7f)
          return fail(msg::bad_byte_escape);
        // Continue an incomplete UTF-8 sequence with the next `\x`.
        if (check_utf8(bytes).len == 0 && !is_utf8(bytes) && src_.substr(pos_, 2) == "\\x") {
          // `\xC3\xA9` comes through here once: C3 alone is incomplete, and with A9 it forms
          // U+00E9. `\xFF` can't begin a sequence and is refused below without looking further.
          pos_ += 2;
          continue;
        }
        if (!is_utf8(bytes)) return fail(msg::bad_byte_escape);
        break;
      }
      out += bytes;
      return true;
    }
    case 'u': {
      if (at_end()) return fail(msg::string_end);
      if (src_[pos_] != '{') return fail(msg::missing_brace);
      ++pos_;
      std::uint32_t v = 0;
      int digits = 0;
      // At most six digits are read, which is 24 bits, so v can't overflow. A seventh digit stands
      // where the `}` must be and fails there.
      while (digits < 6) {
        if (at_end()) return fail(msg::string_end);
        if (src_[pos_] == '}') break;
        int h = hex_value(src_[pos_++]);
        if (h < 0) return fail(msg::non_hex);
        v = v * 16 + static_cast<std::uint32_t>(h);
        ++digits;
      }
      if (digits == 0) return fail(msg::zero_digits);
      if (at_end()) return fail(msg::string_end);
      if (src_[pos_] != '}') return fail(msg::no_close_brace);
      ++pos_;
      // Surrogates and values above U+10FFFF must be stopped here, since append_utf8 encodes what
      // it is given without checking.
      if (v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return fail(msg::bad_unicode_escape);
      append_utf8(out, v);
      return true;
    }
    default:
      return fail(msg::unknown_escape);
  }
}

// The rest of a raw text after its `r`: `#`s, a quote, the body taken as it stands, and a
// quote followed by as many `#`s.
bool Reader::raw_quoted(std::string_view expected, std::string_view& body) {
  std::size_t hashes = 0;
  while (!at_end() && src_[pos_] == '#') ++hashes, ++pos_;
  if (at_end() || src_[pos_] != '"') return fail_here(expected);
  ++pos_;
  // A quote inside the body ends it only when enough `#`s follow: `r#"a"b"#` has the body `a"b`.
  const std::string close = "\"" + std::string(hashes, '#');
  const std::size_t end = src_.find(close, pos_);
  if (end == std::string_view::npos) {
    pos_ = src_.size();
    return fail(msg::string_end);
  }
  // The body is a view into src_, not a copy, so it lasts only as long as that text.
  body = src_.substr(pos_, end - pos_);
  pos_ = end + close.size();
  return true;
}

// Reads either form of text into `out`, replacing what was there. After a failure `out` may hold
// the part read before it.
bool Reader::text(std::string& out) {
  if (!ws()) return false;
  if (at_end()) return fail(msg::eof);
  out.clear();
  // An `r` counts only with a quote or `#` right after it; otherwise it falls through to the error
  // for a missing quote.
  if (src_[pos_] == 'r' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == '"' || src_[pos_ + 1] == '#')) {
    tok_ = pos_++;
    std::string_view body;
    if (!raw_quoted(msg::string, body)) return false;
    out.assign(body);
    return true;
  }
  if (!eat('"')) return fail(msg::string);
  for (;;) {
    // Plain stretches are appended in one go, and only a quote or a backslash stops the run. The
    // byte that stopped it is then consumed, which puts pos_ where escape needs it.
    std::size_t run = pos_;
    while (run < src_.size() && src_[run] != '"' && src_[run] != '\\') ++run;
    out.append(src_.data() + pos_, run - pos_);
    pos_ = run;
    if (at_end()) return fail(msg::string_end);
    if (src_[pos_++] == '"') return true;
    if (!escape(out, Quoted::text)) return false;
  }
}

}  // namespace kvn::detail
