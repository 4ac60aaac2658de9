#pragma once
// The reader's state and its tokens: whitespace and comments, punctuation, names, numbers,
// texts, the extension attributes, and skipping any well-formed value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "src/kvn/budget.hpp"
#include "src/kvn/messages.hpp"
#include "src/kvn/reader_chars.hpp"

namespace kvn::detail {

struct Extensions {
  bool implicit_some = false;
  bool unwrap_newtypes = false;
  bool unwrap_variant_newtypes = false;
  bool explicit_struct_names = false;

  friend bool operator==(const Extensions&, const Extensions&) = default;
};

// The items of a list found by their brackets and double-quoted texts alone, from just after
// its `[`, as far as the text goes: it can go on where it stopped when more text has arrived.
struct ItemScan {
  std::size_t at;    // the next byte to look at
  std::size_t from;  // where the current item starts
  int depth = 0;

  enum class State {
    more,     // every byte up to the text's end looked at; the list goes on
    closed,   // the list's `]` found, `at` just past it
    refused,  // comments, characters, raw texts, a stray bracket, or more than `most` items
  };
  // Adds the span (from after the previous comma to before the next) of each item ending
  // within `text` to `spans`, which holds those found before; a blank last item before `]`
  // is none.
  State scan(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t most);
};

// Whether a magnitude fits a field of `bits` (1 to 64) width.
inline bool fits(std::uint64_t value, bool negative, bool is_signed, unsigned bits) {
  std::uint64_t limit;
  if (is_signed)
    limit = (std::uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  else
    limit = negative ? 0 : ~std::uint64_t{0} >> (64 - bits);
  return value <= limit;
}

class Reader {
 public:
  explicit Reader(std::string_view src) : src_(src), room_(decoded_allowance(src.size())) {}

  Extensions ext;
  // Items of the lists of one item type read before this reader reached them (a
  // kvn::ReadAhead of that type), or none; readers of parts never have any.
  struct Ahead {
    const std::type_info* item = nullptr;
    void* items = nullptr;
  } ahead;

  // The text's UTF-8 check and its leading attributes; the value must follow.
  bool begin();
  // Only whitespace and comments may follow the value.
  bool end();

  bool fail(std::string_view message);
  bool fail(std::string message);
  // "line:col: message" or "line:col-line:col: message".
  std::string error_text() const;

  // One unit of the nesting budget (see kvn/budget.hpp), spent while inside a nested value.
  bool spend();
  void give() { ++budget_; }
  // Charges memory that the value being read takes; fails once the text's allowance is spent.
  bool take(std::size_t bytes);

  // Skips whitespace and comments; false on an unclosed comment or a stray `/`. Most tokens
  // follow each other directly, so that case costs one look.
  bool ws() {
    if (pos_ < src_.size()) {
      const auto c = static_cast<unsigned char>(src_[pos_]);
      if (c > ' ' && c != '/' && c < 0x80) return true;
    }
    return skip_ws();
  }
  bool at_end() const { return pos_ >= src_.size(); }
  // The next byte, or 0 at the end (after ws()).
  char peek() const { return at_end() ? '\0' : src_[pos_]; }
  // Consumes `c` when it is next (after ws()).
  bool eat(char c) {
    if (at_end() || src_[pos_] != c) return false;
    tok_ = pos_++;
    return true;
  }
  // Skips whitespace and consumes `c`, or fails with `message`.
  bool expect(char c, std::string_view message);
  // After an item without a comma: "Expected closing ..." when a bracket of another kind
  // closes, else "Expected comma" (or the end-of-text message).
  bool fail_separator(char close);
  // Fails with the end-of-text message at the end, else with `message`.
  bool fail_here(std::string_view message) { return fail(at_end() ? msg::eof : message); }

  // Whether a name starts here (a plain identifier or `r#` name, not a raw text).
  bool at_name() const;
  // Whether a name followed by `follow` (after whitespace) starts here; consumes nothing.
  bool at_name_then(char follow);
  // Reads a name (without its `r#`), or fails with "Expected identifier".
  bool name(std::string_view& out);
  // Consumes the word when it stands here and no identifier character follows it.
  bool keyword(std::string_view word);

  // The writer's form of an integer: plain decimal digits (at most 19, which cannot overflow)
  // after an optional sign, followed by nothing that continues a number. Read when it stands
  // here (after ws()); otherwise nothing is consumed and integer() reads the other forms.
  bool plain_decimal(std::uint64_t& magnitude, bool& negative) {
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    if (p >= n) return false;
    const bool minus = src_[p] == '-';
    if (minus || src_[p] == '+') ++p;
    std::size_t q = p;
    std::uint64_t value = 0;
    const std::size_t stop = n < p + 19 ? n : p + 19;
    while (q < stop && is_digit(src_[q])) value = value * 10 + static_cast<unsigned>(src_[q++] - '0');
    if (q == p || (q < n && (is_alnum(src_[q]) || src_[q] == '_' || src_[q] == '.'))) return false;
    tok_ = pos_;
    pos_ = q;
    magnitude = value;
    negative = minus;
    return true;
  }

  // From here, the items of a list of integers as the writer writes them, each plain decimal
  // digits (at most 19) after an optional minus and followed straight by a comma: each handed to
  // `put(magnitude, negative)` while it accepts them. Stops at anything else (the last item,
  // before its `]`, included) in the state the reading in turn leaves after the same items,
  // which goes on from there; a list read this way spends and charges what it would.
  template <class Put>
  void plain_int_items(const Put& put) {
    if (budget_ == 0) return;
    const char* s = src_.data();
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    for (;;) {
      const bool minus = p < n && s[p] == '-';
      const std::size_t first = p + (minus ? 1 : 0);
      const std::size_t stop = n < first + 19 ? n : first + 19;
      std::size_t q = first;
      std::uint64_t value = 0;
      while (q < stop && is_digit(s[q])) value = value * 10 + static_cast<unsigned>(s[q++] - '0');
      if (q == first || q >= n || s[q] != ',' || !put(value, minus)) break;
      tok_ = q;
      p = q + 1;
    }
    pos_ = p;
  }

  bool boolean(bool& out);
  // Reads an integer for a field of `bits` width (at most 64), kind `want`; with `bits` 0 it
  // only checks the digits (a skipped number: any suffix, any size).
  bool integer(Num want, bool is_signed, unsigned bits, std::uint64_t& magnitude, bool& negative);
  bool f32(float& out);
  bool f64(double& out);
  bool text(std::string& out);
  bool unit();

  // Skips one well-formed value of any kind.
  bool skip_value();

  // Where the reader stands, to come back to after a look ahead; coming back forgets any
  // failure since.
  struct Mark {
    std::size_t pos, tok;
    int budget;
    std::size_t room;
  };
  Mark mark() const { return {pos_, tok_, budget_, room_}; }
  void back_to(const Mark& m) {
    pos_ = m.pos;
    tok_ = m.tok;
    budget_ = m.budget;
    room_ = m.room;
    message_.clear();
  }
  std::size_t offset() const { return pos_; }
  // After a list's `[`: the spans of its items (from after the previous comma to before the
  // next) and the offset past its `]`, by brackets and double-quoted texts alone; 0 when the
  // list holds anything else outside texts (comments, characters, raw texts), more than `most`
  // items, or is not closed. Nothing is consumed.
  std::size_t split_items(std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t most) const;
  std::size_t left() const { return src_.size() - pos_; }
  std::size_t room_left() const { return room_; }
  // A reader of the bytes [from, to) of this text, with this reader's extensions and nesting
  // budget and `room` bytes of memory. Its error positions are within the part.
  Reader part(std::size_t from, std::size_t to, std::size_t room) const {
    return part_of(src_, from, to, room);
  }
  // The same, of the bytes [from, to) of `longer`, a text this reader's text begins (the rest
  // of it arriving later); nothing of `longer` but those bytes is looked at.
  Reader part_of(std::string_view longer, std::size_t from, std::size_t to, std::size_t room) const {
    Reader r(longer.substr(from, to - from));
    r.ext = ext;
    r.budget_ = budget_;
    r.room_ = room;
    return r;
  }

 private:
  bool skip_ws();
  bool skip_block_comment();
  bool ident_char_at(std::size_t p) const;
  std::size_t scan_name(std::size_t p) const;  // end of the name at p, or p when none
  bool attribute();
  bool float_text(Num want, std::string& buf, std::string_view& number, bool& negative, int& special);
  enum class Quoted { text, character, bytes };
  bool escape(std::string& out, Quoted kind);
  bool byte_literal(std::uint64_t& out);
  bool skip_number();
  bool skip_char();
  bool skip_byte_string();
  bool raw_quoted(std::string_view expected, std::string_view& body);
  bool skip_raw_text();
  bool skip_parenthesised();
  bool skip_items(char close);
  bool skip_map();

  std::string_view src_;
  std::size_t pos_ = 0;
  std::size_t tok_ = std::string_view::npos;  // start of the last token read, npos before any
  int budget_ = nesting_budget;
  std::size_t room_;
  std::string message_;
};

}  // namespace kvn::detail
