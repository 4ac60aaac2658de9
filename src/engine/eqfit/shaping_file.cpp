/*
 * Reads a Shaping back by way of ShapingFile, whose number lists may have any length. Each list
 * passes through open, which takes the accepted brackets or names what stands there instead, and
 * then through the element loop of kvn_read for Nums. Once the record is read, shaping() lays the
 * values over the model's nominal ones.
 */
#include "src/engine/eqfit/shaping_file.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine::eqfit {

namespace {

using kvn::detail::Reader;

bool refuse(Reader& r, std::string_view found) {
  return r.fail("Expected a list of numbers but found " + std::string(found) + " instead");
}

// A word that stands for a value of its own kind (consumed, so the message points at it).
std::optional<std::string_view> word_kind(Reader& r) {
  for (std::string_view w : {"true", "false"})
    if (r.keyword(w)) return "a boolean";
  for (std::string_view w : {"Some", "None"})
    if (r.keyword(w)) return "an option";
  for (std::string_view w : {"inf", "NaN"})
    if (r.keyword(w)) return "a number";
  if (r.at_name_then('"') || r.at_name_then('\'')) {
    std::string_view prefix;
    r.name(prefix);
    return prefix == "r" ? "a string" : "a byte string";
  }
  return std::nullopt;
}

std::string_view char_kind(char c) {
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') return "a number";
  if (c == '"' || c == 'r') return "a string";  // `r#"` is a raw text, not a name
  if (c == '\'') return "a character";
  if (c == '{') return "a map";
  return "a value of another kind";
}

// Opens a number list: `[`, `(` or `Name(`. `close` is its closing bracket.
bool open(Reader& r, char& close) {
  if (!r.ws()) return false;
  if (r.eat('[')) {
    close = ']';
    return true;
  }
  if (r.at_name()) {
    // These words would also read as names, so they are tested before the name is taken.
    if (auto kind = word_kind(r)) return refuse(r, *kind);
    std::string_view name;
    if (!r.name(name) || !r.ws()) return false;
    if (r.peek() != '(') return refuse(r, "an identifier");
  }
  if (!r.eat('(')) return refuse(r, char_kind(r.peek()));
  // `()` is the unit value; parentheses around white space are an empty list.
  if (r.peek() == ')') {
    r.eat(')');
    return refuse(r, "the unit value");
  }
  if (!r.ws()) return false;
  // A name with a colon after the bracket is a field, so the value is a record and not a tuple of
  // numbers.
  if (r.at_name_then(':')) return refuse(r, "a record");
  close = ')';
  return true;
}

}  // namespace

template <class T>
bool kvn_read(kvn::tag<Nums<T>>, Reader& r, Nums<T>& out) {
  char close = ']';
  if (!open(r, close)) return false;
  out.values.clear();
  for (;;) {
    if (!r.ws()) return false;
    if (r.eat(close)) break;
    // The charge comes first, so a refused item adds nothing to the list.
    if (!kvn::detail::charge_item(r, out.values) || !kvn::detail::read_nested(r, out.values.emplace_back()))
      return false;
    if (!r.ws()) return false;
    if (r.eat(',')) continue;
    // A closing bracket is left for the next turn to eat. A comma leads back there too, so `[1,
    // 2,]` reads as two numbers.
    if (r.peek() != close) return r.fail_here(kvn::detail::msg::comma);
  }
  return true;
}

// These match the extern declarations in the header; another element type needs a line in both
// places.
template bool kvn_read(kvn::tag<Nums<float>>, Reader&, Nums<float>&);
template bool kvn_read(kvn::tag<Nums<std::uint8_t>>, Reader&, Nums<std::uint8_t>&);

// Values beyond the array's size are dropped and missing ones stay nominal: Callisto with hz 100,
// 300 gives 100, 300, 1000, 4000.
Shaping ShapingFile::shaping() const {
  Shaping s = Shaping::nominal(model);
  s.on = on;
  std::copy_n(gain_db.values.begin(), std::min(gain_db.values.size(), s.gain_db.size()), s.gain_db.begin());
  std::copy_n(hz.values.begin(), std::min(hz.values.size(), s.hz.size()), s.hz.begin());
  std::copy_n(slope_db.values.begin(), std::min(slope_db.values.size(), s.slope_db.size()),
              s.slope_db.begin());
  return s;
}

// `out` is assigned only after the whole record has been read, so a failed read leaves it as it
// was.
bool kvn_read(kvn::tag<Shaping>, Reader& r, Shaping& out) {
  ShapingFile file;
  if (!kvn::detail::read_value(r, file)) return false;
  out = file.shaping();
  return true;
}

}  // namespace engine::eqfit
