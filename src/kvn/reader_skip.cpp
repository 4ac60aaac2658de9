// Skipping one well-formed value of any kind (the values of unknown fields), and finding the
// items of a list by their brackets.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <string_view>

#include "src/kvn/reader.hpp"
#include "src/kvn/reader_chars.hpp"
#include "src/kvn/unicode.hpp"

namespace kvn::detail {

// Chooses by the first character, and the order of the tests matters: `b` and `r` can also begin a
// plain name, so byte literals, byte strings and raw texts are tried before names, and keywords
// before at_name. Nested values come back here through the other skip methods, each of which
// spends a nesting unit first and gives it back only when the value was skipped.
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
  // `r#` may begin a raw text or a raw name such as `r#true`. It is taken as a text only when
  // scan_name gets no further than pos_.
  if (c == 'r' && pos_ + 1 < src_.size() &&
      (src_[pos_ + 1] == '"' || (src_[pos_ + 1] == '#' && scan_name(pos_) == pos_)))
    return skip_raw_text();
  // A signed `-inf` goes this way too; without a sign it starts with a letter and reaches the
  // keyword tests below.
  if (is_digit(c) || c == '+' || c == '-' || c == '.' || c == '_') return skip_number();
  if (keyword("true") || keyword("false") || keyword("None")) return true;
  if (keyword("inf") || keyword("NaN") || keyword("inff32") || keyword("inff64") || keyword("NaNf32") ||
      keyword("NaNf64"))
    return true;
  if (keyword("Some")) {
    if (!expect('(', msg::open_paren) || !spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    // One comma may follow the value, so `Some(1,)` passes.
    eat(',');
    return expect(')', msg::close_paren);
  }
  // A bare name is a whole value; with parentheses after it, they belong to the same value.
  // Whitespace is passed before the test, so `Name (1)` counts as one value.
  if (at_name()) {
    std::string_view ignored;
    if (!name(ignored) || !ws()) return false;
    if (peek() == '(') return skip_parenthesised();
    return true;
  }
  // The whole character is decoded so that the message gets more than the first byte of a longer
  // sequence.
  std::size_t len;
  tok_ = pos_;
  return fail(unexpected_char(decode_utf8(src_, pos_, len)));
}

// Works out the kind of number by looking ahead with p, q and e while pos_ stays put, then hands
// over to integer or float_text, which start at pos_ and so see the sign as well.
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
    // After `inf` or `NaN` the next three bytes are the suffix: `-inff32` gives `f32`, while plain
    // `-inf` gives an empty piece and f64.
    return float_text(rest.substr(3, 3) == "f32" ? Num::f32 : Num::f64, buf, number, neg, special);
  }
  std::uint64_t mag;
  bool neg;
  // Must come before the decimal scan, which would stop at the `x` of `0x1F` and take `x1F` for a
  // suffix.
  if (rest.starts_with("0x") || rest.starts_with("0o") || rest.starts_with("0b"))
    return integer(Num::u128, false, 0, mag, neg);
  // Decimal: a float run with any numeric suffix.
  std::size_t q = p;
  while (q < src_.size() && (is_digit(src_[q]) || src_[q] == '.' || src_[q] == 'e' || src_[q] == 'E' ||
                             src_[q] == '_' || src_[q] == '+' || src_[q] == '-'))
    ++q;
  // For `12u8` the run stops at `u` and the suffix is `u8`. For `2e5` the exponent is part of the
  // run, the suffix is empty, and a suffix that names no kind falls back to f64.
  std::size_t e = q;
  while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
  auto kind = suffix_kind(src_.substr(q, e - q)).value_or(Num::f64);
  if (kind != Num::f32 && kind != Num::f64) return integer(kind, false, 0, mag, neg);
  std::string buf;
  std::string_view number;
  int special;
  return float_text(kind, buf, number, neg, special);
}

// Expects pos_ on the opening quote, then takes exactly one character or escape and the closing
// quote.
bool Reader::skip_char() {
  tok_ = pos_++;
  if (at_end()) return fail(msg::eof);
  if (src_[pos_] == '\\') {
    ++pos_;
    std::string ignored;
    if (!escape(ignored, Quoted::character)) return false;
  } else if (src_[pos_] == '\'') {
    // `''` holds no character; a quote as the character has to be written `\'`.
    return fail(msg::char_);
  } else {
    std::size_t len;
    // Only the length is wanted here, so that a character of several bytes is stepped over whole.
    decode_utf8(src_, pos_, len);
    pos_ += len;
  }
  // More than one character, as in `'ab'`, ends here at the second one.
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
    // Steps over whichever byte ended the run. If that was a backslash, pos_ is now where escape
    // expects it, just after the backslash.
    if (src_[pos_++] == '"') return true;
    std::string ignored;
    if (!escape(ignored, Quoted::bytes)) return false;
  }
}

bool Reader::skip_raw_text() {
  std::string ignored;
  return text(ignored);
}

// Handles `()`, tuples like `(1, 2)` and records like `(a: 1)`. The first item decides: if it is a
// name followed by a colon, each further item must have a name too, otherwise all are skipped as
// plain values.
bool Reader::skip_parenthesised() {
  eat('(');
  if (!ws()) return false;
  if (eat(')')) return true;  // unit
  if (!at_name_then(':')) return skip_items(')');
  for (;;) {
    if (!ws()) return false;
    // Tested at the top of the loop, so a comma before `)` is accepted.
    if (eat(')')) return true;
    std::string_view ignored;
    if (!name(ignored) || !expect(':', msg::colon) || !spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    if (eat(',')) continue;
    if (peek() != ')') return fail_separator(')');
  }
}

// The opening bracket must already be consumed. `[]` and `[1,]` pass because `close` is looked for
// before each item; `[1 2]` ends in fail_separator. With no comma but `close` ahead, the loop goes
// round once more to consume it.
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
    // The key's unit is returned before the value spends its own, so key and value stand at the
    // same depth instead of adding up.
    give();
    if (!expect(':', msg::colon) || !spend() || !skip_value()) return false;
    give();
    if (!ws()) return false;
    if (eat(',')) continue;
    if (peek() != '}') return fail_separator('}');
  }
}

namespace {

// The bytes split_items looks at inside an item (where commas are many and mean nothing to
// it) and between items; everything else is passed over.
constexpr std::array<bool, 256> marks_of(std::string_view chars) {
  std::array<bool, 256> t{};
  // The index is unsigned because a plain char may be negative for bytes from 0x80 up.
  for (unsigned char c : chars) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> inner_marks = marks_of("\"'/#()[]{}");
constexpr std::array<bool, 256> outer_marks = marks_of("\"'/#()[]{},");

// The first byte at or after `p` that split_items looks at inside an item: most of a
// project's text is sample lists, passed over sixteen bytes at a time.
std::size_t next_inner_mark(const char* s, std::size_t p, std::size_t n) {
#if defined(__SSE2__)
  const auto same = [](__m128i a, char c) { return _mm_cmpeq_epi8(a, _mm_set1_epi8(c)); };
  // Whole blocks only, so no load reaches past n; the table loop below deals with the last bytes.
  for (; p + 16 <= n; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    // Setting one bit folds two marks into one, so five compares find ten characters. `"` (0x22)
    // becomes `#` (0x23), `(` (0x28) becomes `)` (0x29), `[` (0x5b) becomes `{` (0x7b), `]` (0x5d)
    // becomes `}` (0x7d), and `'` (0x27) becomes `/` (0x2f).
    const __m128i one = _mm_or_si128(v, _mm_set1_epi8(0x01));     // "# and ()
    const __m128i upper = _mm_or_si128(v, _mm_set1_epi8(0x20));   // [{ and ]}
    const __m128i eight = _mm_or_si128(v, _mm_set1_epi8(0x08));   // ' and /
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(same(one, '#'), same(one, ')')), _mm_or_si128(same(upper, '{'), same(upper, '}'))),
        same(eight, '/'));
    // Bit i of the mask stands for byte i, so the lowest set bit is the first mark.
    if (const int bits = _mm_movemask_epi8(hit); bits != 0) return p + static_cast<std::size_t>(__builtin_ctz(bits));
  }
#endif
  while (p < n && !inner_marks[static_cast<unsigned char>(s[p])]) ++p;
  return p;
}

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

}  // namespace

// Walks the text after a list's `[` and records the bounds of each item. Position, item start and
// depth are kept in the object, so after `more` the scan can go on with a longer text that begins
// the same. From 0, `1,(2,3)]` gives the spans (0,1) and (2,7) and leaves `at` at 8.
ItemScan::State ItemScan::scan(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& spans,
                               std::size_t most) {
  const std::size_t n = text.size();
  const char* s = text.data();
  for (std::size_t p = at; p < n; ++p) {
    if (depth > 0) {
      if ((p = next_inner_mark(s, p, n)) == n) break;
    } else if (!outer_marks[static_cast<unsigned char>(s[p])]) {
      continue;
    }
    switch (s[p]) {
      case '"': {
        // A raw or byte text (r"..", b"..") has other escapes.
        if (p > 0 && is_alnum(s[p - 1])) return State::refused;
        const std::size_t quote = p;
        for (++p; p < n && s[p] != '"'; ++p)
          if (s[p] == '\\') ++p;
        if (p >= n) {
          // Resuming at the opening quote rescans the text from its start, so no state inside
          // quotes has to be kept. p can be n + 1 here after a final backslash.
          at = quote;  // the text goes on past what has arrived
          return State::more;
        }
        break;
      }
      case '(':
      case '[':
      case '{':
        // Only the depth is counted, not which kind of bracket was opened.
        ++depth;
        break;
      case ')':
      case '}':
        if (--depth < 0) return State::refused;
        break;
      case ']':
        // At depth 0 this is the list's own bracket. The decrement leaves depth at -1, so a closed
        // scan can't be continued.
        if (depth-- > 0) break;
        // A comma may end the last item.
        if (!blank(text.substr(from, p - from))) spans.emplace_back(from, p);
        at = p + 1;
        return State::closed;
      case ',':
        if (spans.size() == most) return State::refused;
        // An empty item gets a span as well: `1,,2` yields (2,2) for the middle one.
        spans.emplace_back(from, p);
        from = p + 1;
        break;
      default:  // comments, characters, raw names and texts
        return State::refused;
    }
  }
  at = n;
  return State::more;
}

// Looks ahead from pos_, which must be just after the `[`, without moving it. 0 can mean failure
// because a closing bracket always gives at least 1. On failure `spans` may still hold the items
// found so far.
std::size_t Reader::split_items(std::vector<std::pair<std::size_t, std::size_t>>& spans,
                                std::size_t most) const {
  spans.clear();
  ItemScan scan{pos_, pos_};
  return scan.scan(src_, spans, most) == ItemScan::State::closed ? scan.at : 0;
}

}  // namespace kvn::detail
