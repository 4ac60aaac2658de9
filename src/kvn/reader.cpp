// The reader's core: errors and positions, whitespace and comments, punctuation, attributes,
// names and keywords.
#include "src/kvn/reader.hpp"

#include <fmt/format.h>

#include "src/kvn/reader_chars.hpp"
#include "src/kvn/unicode.hpp"

namespace kvn::detail {

namespace {

// Both counts start at 1, and columns count code points, not bytes.
struct LineCol {
  std::size_t line = 1, col = 1;
};
// Walks from the start of the text on each call, a cost that only error reports pay. UTF-8
// continuation bytes (10xxxxxx) leave the column alone: after a two-byte `é` at the start of a
// line the column is 2, not 3. An offset past the end counts as the end.
LineCol line_col(std::string_view src, std::size_t off) {
  LineCol lc;
  for (std::size_t i = 0; i < off && i < src.size(); ++i) {
    auto b = static_cast<unsigned char>(src[i]);
    if (b == '\n') {
      ++lc.line;
      lc.col = 1;
    } else if ((b & 0xc0) != 0x80) {
      ++lc.col;
    }
  }
  return lc;
}

}  // namespace

bool Reader::fail(std::string_view message) {
  // The first failure wins: a caller that fails again on the way out does not replace the message
  // set deeper down. back_to() and at_name_then() empty it again.
  if (message_.empty()) message_ = message;
  return false;
}
bool Reader::fail(std::string message) {
  if (message_.empty()) message_ = std::move(message);
  return false;
}

std::string Reader::error_text() const {
  auto end = line_col(src_, pos_);
  if (tok_ < pos_) {
    auto start = line_col(src_, tok_);
    if (start.line != end.line || start.col != end.col)
      return fmt::format("{}:{}-{}:{}: {}", start.line, start.col, end.line, end.col, message_);
  }
  return fmt::format("{}:{}: {}", end.line, end.col, message_);
}

bool Reader::spend() {
  // Tested before the decrement, so the budget stops at 0. A successful spend is to be paired with
  // give() when the nested value is left.
  if (budget_ == 0) return fail(nesting_exceeded());
  --budget_;
  return true;
}

bool Reader::take(std::size_t bytes) {
  // Comparing before subtracting keeps the unsigned room from wrapping round. A refused charge
  // also empties the room, so later charges above 0 fail too until back_to() restores it.
  if (bytes > room_) {
    room_ = 0;
    return fail(msg::too_large);
  }
  room_ -= bytes;
  return true;
}

// ---- whitespace and comments

bool Reader::skip_ws() {
  for (;;) {
    if (at_end()) return true;
    char c = src_[pos_];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++pos_;
    } else if (c == '/') {
      // Comments are not tokens; a failed one is reported from its start.
      std::size_t start = pos_++;
      // pos_ and tok_ both go back to the slash, so the error names one position and not a range.
      if (at_end()) return pos_ = tok_ = start, fail(unexpected_char('/'));
      char d = src_[pos_];
      if (d == '/') {
        while (!at_end() && src_[pos_] != '\n') ++pos_;
      } else if (d == '*') {
        ++pos_;
        // skip_block_comment() has left pos_ at the end of the text, so the error spans from the
        // comment's opening to there.
        if (!skip_block_comment()) return tok_ = start, false;
      } else {
        pos_ = tok_ = start;
        return fail(unexpected_char('/'));
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t len;
      // A non-ASCII space is skipped whole, by the length decode_utf8 reports; another character
      // ends the run and is not consumed.
      if (!is_space(decode_utf8(src_, pos_, len))) return true;
      pos_ += len;
    } else {
      return true;
    }
  }
}

bool Reader::skip_block_comment() {
  int depth = 1;
  while (depth > 0) {
    // A marker takes two bytes, so with fewer than two left the comment can no longer be closed.
    if (pos_ + 1 >= src_.size()) {
      pos_ = src_.size();
      return fail(msg::unclosed_comment);
    }
    if (src_[pos_] == '/' && src_[pos_ + 1] == '*') {
      ++depth;
      pos_ += 2;
    } else if (src_[pos_] == '*' && src_[pos_ + 1] == '/') {
      --depth;
      pos_ += 2;
    } else {
      ++pos_;
    }
  }
  return true;
}

// Missing punctuation is named even at the end of the text ("Expected opening `(`").
bool Reader::expect(char c, std::string_view message) {
  if (!ws()) return false;
  if (eat(c)) return true;
  return fail(message);
}

bool Reader::fail_separator(char close) {
  char c = peek();
  // `close` is the bracket the current list needs: at the `)` of `[1, 2)` with `]` wanted the
  // closing bracket is named, while at the `2` of `[1 2]` the comma is.
  if (c == ')' || c == ']' || c == '}') {
    switch (close) {
      case ')':
        return fail(msg::close_paren);
      case ']':
        return fail(msg::close_bracket);
      default:
        return fail(msg::close_brace);
    }
  }
  return fail_here(msg::comma);
}

// ---- attributes and the end of the text

bool Reader::begin() {
  // The whole text is checked first, since later steps decode characters from it.
  auto bad = check_utf8(src_);
  if (bad.index != std::string_view::npos) {
    pos_ = tok_ = bad.index;
    return fail(bad.len == 0 ? incomplete_utf8(bad.index) : invalid_utf8(bad.len, bad.index));
  }
  for (;;) {
    if (!ws()) return false;
    // A text of nothing but whitespace, comments and attributes fails here, so on success there is
    // a next byte and it is not `#`.
    if (at_end()) return fail(msg::eof);
    if (peek() != '#') return true;
    if (!attribute()) return false;
  }
}

bool Reader::attribute() {
  eat('#');
  if (!ws()) return false;
  if (!eat('!')) return fail(msg::attribute);
  if (!ws()) return false;
  if (!eat('[')) return fail(msg::attribute);
  if (!ws()) return false;
  std::string_view word;
  // scan_name() consumes nothing. Where no name stands the word is empty and falls through to the
  // failure at the bottom.
  std::size_t end = scan_name(pos_);
  word = src_.substr(pos_, end - pos_);
  if (word == "enable") {
    tok_ = pos_;
    pos_ = end;
    if (!expect('(', msg::attribute)) return false;
    for (;;) {
      if (!ws()) return false;
      // Testing at the head of the loop allows both `enable()` and a trailing comma, as in
      // `enable(implicit_some,)`.
      if (eat(')')) break;
      std::string_view ext_name;
      if (!name(ext_name)) return false;
      // Flags are only switched on, so several attributes add up and a repeated name changes
      // nothing.
      if (ext_name == "implicit_some") {
        ext.implicit_some = true;
      } else if (ext_name == "unwrap_newtypes") {
        ext.unwrap_newtypes = true;
      } else if (ext_name == "unwrap_variant_newtypes") {
        ext.unwrap_variant_newtypes = true;
      } else if (ext_name == "explicit_struct_names") {
        ext.explicit_struct_names = true;
      } else {
        return fail(unknown_extension(ext_name));
      }
      if (!ws()) return false;
      if (eat(',')) continue;
      if (eat(')')) break;
      return fail(msg::attribute_close);
    }
    if (!ws()) return false;
    if (!eat(']')) return fail(msg::attribute_close);
    return true;
  }
  if (word == "type" || word == "schema") {
    tok_ = pos_;
    pos_ = end;
    if (!expect('=', msg::attribute)) return false;
    // A failure in reading the text still counts, but its content is dropped.
    std::string ignored;
    if (!text(ignored)) return false;
    return expect(']', msg::attribute);
  }
  return fail(msg::attribute);
}

bool Reader::end() {
  if (!ws()) return false;
  if (!at_end()) return fail(msg::trailing);
  return true;
}

// ---- names

bool Reader::ident_char_at(std::size_t p) const {
  if (p >= src_.size()) return false;
  auto b = static_cast<unsigned char>(src_[p]);
  if (b < 0x80) return is_alnum(static_cast<char>(b)) || b == '_';
  std::size_t len;
  return is_ident_continue(decode_utf8(src_, p, len));
}

std::size_t Reader::scan_name(std::size_t p) const {
  const std::size_t n = src_.size();
  if (p >= n) return p;
  std::size_t len;
  if (src_[p] == 'r' && p + 2 < n && src_[p + 1] == '#') {
    std::size_t q = p + 2;
    while (q < n && is_raw_ident_char(decode_utf8(src_, q, len))) q += len;
    if (q > p + 2) return q;
    // `r#` without a name after it, as at the start of a raw text, is no name; going on would take
    // the `r` alone as one.
    return p;
  }
  if (!is_ident_start(decode_utf8(src_, p, len))) return p;
  std::size_t q = p + len;
  while (q < n) {
    auto b = static_cast<unsigned char>(src_[q]);
    if (b < 0x80) {
      if (!is_alnum(static_cast<char>(b)) && b != '_') break;
      ++q;
    } else if (is_ident_continue(decode_utf8(src_, q, len))) {
      q += len;
    } else {
      break;
    }
  }
  return q;
}

bool Reader::at_name() const { return scan_name(pos_) > pos_; }

bool Reader::at_name_then(char follow) {
  std::size_t q = scan_name(pos_);
  if (q == pos_) return false;
  // ws() moves pos_ and may set tok_ when it fails, so both are saved and put back whatever it
  // finds.
  const std::size_t pos = pos_, tok = tok_;
  pos_ = q;
  bool found = ws() && peek() == follow;
  pos_ = pos;
  tok_ = tok;
  message_.clear();  // a bad comment is reported when it is read for real
  return found;
}

bool Reader::name(std::string_view& out) {
  if (!ws()) return false;
  std::size_t start = pos_;
  std::size_t end = scan_name(pos_);
  if (end == start) return fail_here(msg::identifier);
  tok_ = start;
  pos_ = end;
  if (src_[start] == 'r' && start + 1 < end && src_[start + 1] == '#') {
    // The result is a view into the text and lives no longer than it. Raw names return before the
    // test for `.`, `+` and `-` below.
    out = src_.substr(start + 2, end - start - 2);
    return true;
  }
  out = src_.substr(start, end - start);
  if (!at_end() && (src_[pos_] == '.' || src_[pos_] == '+' || src_[pos_] == '-')) {
    std::size_t q = pos_, len;
    while (q < src_.size() && is_raw_ident_char(decode_utf8(src_, q, len))) q += len;
    pos_ = q;
    return fail(invalid_std_identifier(src_.substr(start, q - start)));
  }
  return true;
}

bool Reader::keyword(std::string_view word) {
  // Looking at the character after the word keeps `trueish` from matching `true`. Near the end
  // substr() gives a shorter piece, which simply does not match.
  if (src_.substr(pos_, word.size()) != word || ident_char_at(pos_ + word.size())) return false;
  tok_ = pos_;
  pos_ += word.size();
  return true;
}

// ---- scalars

bool Reader::boolean(bool& out) {
  if (!ws()) return false;
  if (keyword("true")) {
    out = true;
    return true;
  }
  if (keyword("false")) {
    out = false;
    return true;
  }
  return fail_here(msg::boolean);
}

bool Reader::unit() {
  if (!ws()) return false;
  if (!eat('(')) return fail_here(msg::unit);
  // Whitespace and comments may stand between the brackets, so `( )` is a unit too.
  if (!ws()) return false;
  if (!eat(')')) return fail_here(msg::unit);
  return true;
}

}  // namespace kvn::detail
