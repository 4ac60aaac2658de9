// Skipping one well-formed value of any kind: the values of unknown fields.
#include "src/kvn/reader.hpp"
#include "src/kvn/reader_chars.hpp"
#include "src/kvn/unicode.hpp"

namespace kvn::detail {

bool Reader::skip_value() {
  if (!ws()) return false;
  if (at_end()) return fail(msg::eof);
  char c = src_[pos_];
  switch (c) {
    case '(':
      return skip_parenthesised();
    case '[':
      eat('[');
      return skip_items(']');
    case '{':
      return skip_map();
    case '"': {
      std::string ignored;
      return text(ignored);
    }
    case '\'':
      return skip_char();
    default:
      break;
  }
  if (c == 'b' && src_.substr(pos_, 2) == "b'") {
    std::uint64_t ignored;
    return byte_literal(ignored);
  }
  if (c == 'b' &&
      (src_.substr(pos_, 2) == "b\"" || src_.substr(pos_, 3) == "br\"" || src_.substr(pos_, 3) == "br#"))
    return skip_byte_string();
  if (c == 'r' && pos_ + 1 < src_.size() &&
      (src_[pos_ + 1] == '"' || (src_[pos_ + 1] == '#' && scan_name(pos_) == pos_)))
    return skip_raw_text();
  if (is_digit(c) || c == '+' || c == '-' || c == '.' || c == '_') return skip_number();
  if (keyword("true") || keyword("false") || keyword("None")) return true;
  if (keyword("inf") || keyword("NaN") || keyword("inff32") || keyword("inff64") || keyword("NaNf32") ||
      keyword("NaNf64"))
    return true;
  if (keyword("Some")) {
    if (!expect('(', msg::open_paren) || !spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    eat(',');
    return expect(')', msg::close_paren);
  }
  if (at_name()) {
    std::string_view ignored;
    if (!name(ignored) || !ws()) return false;
    if (peek() == '(') return skip_parenthesised();
    return true;
  }
  std::size_t len;
  tok_ = pos_;
  return fail(unexpected_char(decode_utf8(src_, pos_, len)));
}

bool Reader::skip_number() {
  if (src_.substr(pos_, 2) == "b'") {
    std::uint64_t ignored;
    return byte_literal(ignored);
  }
  std::size_t p = pos_;
  if (src_[p] == '+' || src_[p] == '-') ++p;
  std::string_view rest = src_.substr(p);
  if (rest.starts_with("inf") || rest.starts_with("NaN")) {
    std::string buf;
    std::string_view number;
    bool neg;
    int special;
    return float_text(rest.substr(3, 3) == "f32" ? Num::f32 : Num::f64, buf, number, neg, special);
  }
  std::uint64_t mag;
  bool neg;
  if (rest.starts_with("0x") || rest.starts_with("0o") || rest.starts_with("0b"))
    return integer(Num::u128, false, 0, mag, neg);
  // Decimal: a float run with any numeric suffix.
  std::size_t q = p;
  while (q < src_.size() && (is_digit(src_[q]) || src_[q] == '.' || src_[q] == 'e' || src_[q] == 'E' ||
                             src_[q] == '_' || src_[q] == '+' || src_[q] == '-'))
    ++q;
  std::size_t e = q;
  while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
  auto kind = suffix_kind(src_.substr(q, e - q)).value_or(Num::f64);
  if (kind != Num::f32 && kind != Num::f64) return integer(kind, false, 0, mag, neg);
  std::string buf;
  std::string_view number;
  int special;
  return float_text(kind, buf, number, neg, special);
}

bool Reader::skip_char() {
  tok_ = pos_++;
  if (at_end()) return fail(msg::eof);
  if (src_[pos_] == '\\') {
    ++pos_;
    std::string ignored;
    if (!escape(ignored, Quoted::character)) return false;
  } else if (src_[pos_] == '\'') {
    return fail(msg::char_);
  } else {
    std::size_t len;
    decode_utf8(src_, pos_, len);
    pos_ += len;
  }
  if (at_end() || src_[pos_] != '\'') return fail_here(msg::char_);
  ++pos_;
  return true;
}

// b"..." with byte escapes, or br"...", br#"..."# taken as they stand.
bool Reader::skip_byte_string() {
  tok_ = pos_++;  // `b`
  if (src_[pos_] == 'r') {
    ++pos_;
    std::string_view ignored;
    return raw_quoted(msg::byte_string, ignored);
  }
  ++pos_;  // `"`
  for (;;) {
    while (!at_end() && src_[pos_] != '"' && src_[pos_] != '\\') ++pos_;
    if (at_end()) return fail(msg::string_end);
    if (src_[pos_++] == '"') return true;
    std::string ignored;
    if (!escape(ignored, Quoted::bytes)) return false;
  }
}

bool Reader::skip_raw_text() {
  std::string ignored;
  return text(ignored);
}

bool Reader::skip_parenthesised() {
  eat('(');
  if (!ws()) return false;
  if (eat(')')) return true;  // unit
  if (!at_name_then(':')) return skip_items(')');
  for (;;) {
    if (!ws()) return false;
    if (eat(')')) return true;
    std::string_view ignored;
    if (!name(ignored) || !expect(':', msg::colon) || !spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    if (eat(',')) continue;
    if (peek() != ')') return fail_separator(')');
  }
}

bool Reader::skip_items(char close) {
  for (;;) {
    if (!ws()) return false;
    if (eat(close)) return true;
    if (!spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    if (eat(',')) continue;
    if (peek() != close) return fail_separator(close);
  }
}

bool Reader::skip_map() {
  eat('{');
  for (;;) {
    if (!ws()) return false;
    if (eat('}')) return true;
    if (!spend() || !skip_value()) return false;
    give();
    if (!expect(':', msg::colon) || !spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    if (eat(',')) continue;
    if (peek() != '}') return fail_separator('}');
  }
}

}  // namespace kvn::detail
