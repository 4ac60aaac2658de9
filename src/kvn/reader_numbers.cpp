// Integers, byte literals and floats.
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "src/kvn/reader.hpp"
#include "src/kvn/reader_chars.hpp"

namespace kvn::detail {

namespace {

// Type suffixes of numbers.
struct Suffix {
  // Compared whole and with case, so `U8` is no suffix.
  std::string_view text;
  Num kind;
};
constexpr std::array<Suffix, 12> suffixes = {{{"i8", Num::i8},
                                              {"i16", Num::i16},
                                              {"i32", Num::i32},
                                              {"i64", Num::i64},
                                              {"i128", Num::i128},
                                              {"u8", Num::u8},
                                              {"u16", Num::u16},
                                              {"u32", Num::u32},
                                              {"u64", Num::u64},
                                              {"u128", Num::u128},
                                              {"f32", Num::f32},
                                              {"f64", Num::f64}}};

}  // namespace

std::optional<Num> suffix_kind(std::string_view s) {
  // `u8x` and an empty text give none. The callers treat that differently: integer() goes on to
  // read the letters as digits, float_text() fails.
  for (const auto& x : suffixes)
    if (x.text == s) return x.kind;
  return std::nullopt;
}

bool Reader::byte_literal(std::uint64_t& out) {
  // At `b'`.
  tok_ = pos_;
  // The caller has already seen both bytes, so this step cannot pass the end of the text.
  pos_ += 2;
  if (at_end()) return fail(msg::eof);
  char c = src_[pos_];
  if (c == '\\') {
    ++pos_;
    if (at_end()) return fail(msg::eof);
    // Consumed before it is known, so the error for an unknown escape ends just after the
    // character.
    char e = src_[pos_++];
    switch (e) {
      case '\\':
        out = '\\';
        break;
      case '\'':
        out = '\'';
        break;
      case '"':
        out = '"';
        break;
      case '0':
        out = 0;
        break;
      case 'n':
        out = '\n';
        break;
      case 'r':
        out = '\r';
        break;
      case 't':
        out = '\t';
        break;
      case 'x': {
        // Exactly two hex digits are needed, and both must be there before either is read: `\x4a`
        // gives 4 * 16 + 10 = 74.
        if (pos_ + 2 > src_.size()) return fail(msg::eof);
        int h = hex_value(src_[pos_]), l = hex_value(src_[pos_ + 1]);
        if (h < 0 || l < 0) return fail(msg::non_hex);
        pos_ += 2;
        out = static_cast<std::uint64_t>(h * 16 + l);
        break;
      }
      default:
        return fail(msg::unknown_escape);
    }
  } else if (static_cast<unsigned char>(c) < 0x80 && c != '\'') {
    // Only ASCII stands for itself here; a larger value has to be written as `\x80` to `\xff`, and
    // a single quote needs its backslash.
    out = static_cast<unsigned char>(c);
    ++pos_;
  } else {
    return fail(msg::byte_literal);
  }
  // This also refuses a second character, as in `b'ab'`.
  if (at_end() || src_[pos_] != '\'') return fail_here(msg::byte_literal);
  ++pos_;
  return true;
}

bool Reader::integer(Num want, bool is_signed, unsigned bits, std::uint64_t& magnitude, bool& negative) {
  if (!ws()) return false;
  if (at_end()) return fail(msg::eof);
  negative = false;
  magnitude = 0;
  // The common form is tried first. A suffix, an underscore, a base prefix or a 20th digit makes
  // it decline with nothing consumed, and the general reading below starts from the same place.
  if (plain_decimal(magnitude, negative)) {
    if (bits != 0 && !fits(magnitude, negative, is_signed, bits)) return fail(msg::out_of_bounds);
    return true;
  }
  if (src_.substr(pos_, 2) == "b'") {
    if (!byte_literal(magnitude)) return false;
    // A byte is at most 255, so the one field that can be too narrow for it is a signed 8-bit one,
    // whose limit is 127.
    if (is_signed && magnitude > 127 && bits == 8) return fail(msg::out_of_bounds);
    return true;
  }
  tok_ = pos_;
  char c = src_[pos_];
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++pos_;
  }
  // Tested before the digit check, which would only say that an integer was expected.
  if (peek() == '_') return fail(msg::leading_underscore);
  // Prefixes are lowercase: `0X1f` stays in base 10 and is refused at its `X`.
  unsigned base = 10;
  if (src_.substr(pos_, 2) == "0x") base = 16;
  if (src_.substr(pos_, 2) == "0o") base = 8;
  if (src_.substr(pos_, 2) == "0b") base = 2;
  if (base != 10) {
    pos_ += 2;
    if (peek() == '_') return fail(msg::leading_underscore);
  }
  std::size_t start = pos_;
  // The run takes letters and digits whatever the base, so a wrong one is named in the error and
  // does not quietly end the number.
  std::size_t end = start;
  while (end < src_.size() && (is_alnum(src_[end]) || src_[end] == '_')) ++end;
  if (end == start || (base == 10 && !is_digit(src_[start]))) return fail_here(msg::integer);
  // A type suffix begins with `i` or `u` (or `f` outside hexadecimal).
  std::size_t digits_end = end;
  std::optional<Num> suffix;
  // Starts at the second character, since a suffix needs a digit before it. The first candidate
  // letter decides: `12u8` leaves the digits `12`, while in `12ux` nothing matches and the `u` is
  // then refused as a digit. In `0x1f32` the `f` is a digit, so the number has no suffix.
  for (std::size_t i = start + 1; i < end; ++i) {
    char s = src_[i];
    if (s == 'i' || s == 'u' || (s == 'f' && base != 16)) {
      if (auto k = suffix_kind(src_.substr(i, end - i))) {
        suffix = k;
        digits_end = i;
      }
      break;
    }
  }
  // Every field is at most 64 bits wide, so a magnitude past 64 bits is out of bounds; the
  // checked multiply-add keeps each digit to one multiplication.
  std::uint64_t value = 0;
  bool overflow = false;
  for (std::size_t i = start; i < digits_end; ++i) {
    char d = src_[i];
    if (d == '_') continue;
    auto v = static_cast<unsigned>(digit_value(d));
    if (v >= base) {
      // pos_ goes to the wrong digit, so the error runs from the number's start up to it and not
      // to the end of the run.
      pos_ = i;
      return fail(invalid_digit(static_cast<unsigned char>(d), base));
    }
    overflow |= __builtin_mul_overflow(value, base, &value) | __builtin_add_overflow(value, v, &value);
  }
  pos_ = end;
  // Returns before `magnitude` is set, so it is still 0 here whatever the digits say.
  if (bits == 0) return true;  // skipped: any suffix, any size
  if (suffix && *suffix != want) return fail(kind_mismatch(want, *suffix));
  // Without this test `1.5` would be read as 1, with `.5` left behind for the caller.
  if (!suffix && base == 10 && peek() == '.') return fail(msg::integer);
  // Sign and magnitude are judged together: for `i8` the limit is 128 after a minus and 127
  // otherwise, so `-128` fits and `128` does not.
  if (overflow || !fits(value, negative, is_signed, bits)) return fail(msg::out_of_bounds);
  magnitude = value;
  return true;
}

// Reads the text of a float into `number` (sign removed, underscores dropped into `buf` when
// there are any); `special` is 1 for inf, 2 for NaN, 0 for a decimal number.
bool Reader::float_text(Num want, std::string& buf, std::string_view& number, bool& negative, int& special) {
  if (!ws()) return false;
  if (at_end()) return fail(msg::eof);
  tok_ = pos_;
  negative = false;
  special = 0;
  std::size_t p = pos_;
  if (src_[p] == '+' || src_[p] == '-') {
    negative = src_[p] == '-';
    ++p;
  }
  // Gets the offset where the number ends and moves pos_ there, or past the suffix. The special
  // words and the decimal numbers both finish through it.
  auto take_suffix = [&](std::size_t q) -> bool {
    // An optional type suffix, which must name this float's kind.
    std::size_t e = q;
    while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
    if (e > q) {
      auto k = suffix_kind(src_.substr(q, e - q));
      if (!k) {
        pos_ = q;
        return fail(msg::float_);
      }
      pos_ = e;
      if (*k != want) return fail(kind_mismatch(want, *k));
    } else {
      pos_ = q;
    }
    return true;
  };
  for (auto [word, kind] : {std::pair{std::string_view("inf"), 1}, std::pair{std::string_view("NaN"), 2}}) {
    if (src_.substr(p, word.size()) == word) {
      std::size_t q = p + word.size();
      std::size_t e = q;
      while (e < src_.size() && (is_alnum(src_[e]) || src_[e] == '_')) ++e;
      // Letters after the word must be exactly `f32` or `f64`, so `infinity` fails. The suffix of
      // the other float kind gets through to take_suffix, which names the mismatch.
      if (e == q ||
          ((src_.substr(q, e - q) == "f32" || src_.substr(q, e - q) == "f64") && !ident_char_at(e))) {
        special = kind;
        return take_suffix(q);
      }
      return fail(msg::float_);
    }
  }
  // An underscore is let through so that the loop below can give its own message for it.
  if (p >= src_.size() || !(is_digit(src_[p]) || src_[p] == '.' || src_[p] == '_'))
    return fail_here(msg::float_);
  // A run of number characters; an underscore needs a digit or an exponent letter before it
  // since the start or the last decimal point.
  std::size_t q = p;
  // In `1_0.5_0` the `1` sets this, the point clears it and the `5` sets it again, so both
  // underscores pass.
  bool mark = false;
  bool underscores = false;
  for (; q < src_.size(); ++q) {
    char c = src_[q];
    if (c == '_') {
      if (q == p) {
        pos_ = q;
        return fail(msg::leading_underscore);
      }
      if (!mark) {
        pos_ = q;
        return fail(msg::float_underscore);
      }
      underscores = true;
    } else if (is_digit(c) || c == 'e' || c == 'E') {
      mark = true;
    } else if (c == '.') {
      mark = false;
    } else if (c != '+' && c != '-') {
      // Signs do not stop the run, so `1+2` is taken whole and refused by the grammar below as one
      // bad number.
      break;
    }
  }
  number = src_.substr(p, q - p);
  if (underscores) {
    buf.clear();
    for (char c : number)
      if (c != '_') buf += c;
    // The view now points into the caller's `buf`, which has to outlive it and stay unchanged.
    // Without underscores it points into the text and nothing is copied.
    number = buf;
  }
  const std::string_view clean = number;
  // Grammar: digits [. digits] [e [sign] digits], digits on at least one side of the point.
  std::size_t i = 0, n = clean.size();
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < n && is_digit(clean[i])) ++i, ++int_digits;
  if (i < n && clean[i] == '.') {
    ++i;
    while (i < n && is_digit(clean[i])) ++i, ++frac_digits;
  }
  // `5.` and `.5` both pass, as one digit on either side is enough; a lone `.` does not.
  bool ok = int_digits + frac_digits > 0;
  if (ok && i < n && (clean[i] == 'e' || clean[i] == 'E')) {
    ++i;
    if (i < n && (clean[i] == '+' || clean[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_digit(clean[i])) ++i, ++exp_digits;
    // An exponent letter needs at least one digit after it, so `1e` and `1e+` fail.
    ok = exp_digits > 0;
  }
  // Whatever the grammar has not used up fails the number, like the second point in `1.5.2`.
  if (!ok || i != n) {
    pos_ = q;
    return fail(msg::float_);
  }
  return take_suffix(q);
}

namespace {
// Rounds the cleaned decimal text correctly to F; out of range gives infinity or zero.
template <class F>
F decimal_value(std::string_view clean) {
  // from_chars leaves this unchanged when the value is out of range, so the branch below has to
  // set the result itself.
  F v{};
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // The decimal exponent of the first significant digit tells overflow from underflow.
    long exp10 = 0;
    std::size_t e = clean.find_first_of("eE");
    // Cut off before the exponent, so that the exponent's digits are not taken for significant
    // ones.
    std::string_view mant(clean.data(), e == std::string::npos ? clean.size() : e);
    if (e != std::string::npos) {
      std::string_view ex(clean.data() + e + 1, clean.size() - e - 1);
      bool neg = !ex.empty() && ex[0] == '-';
      if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
      long val = 0;
      // Capped far above any text's length, so the digits' own position still counts.
      for (char c : ex) val = std::min(val * 10 + (c - '0'), 100000000000000000L);
      exp10 = neg ? -val : val;
    }
    std::size_t point = mant.find('.');
    if (point == std::string_view::npos) point = mant.size();
    std::size_t first = mant.find_first_not_of("0.");
    // One more than the power of ten of the first significant digit: 3 for `123.4`, 0 for `0.1`,
    // -2 for `0.001`.
    long lead = first == std::string_view::npos ? 0
                : first < point                 ? static_cast<long>(point - first)
                                                : -static_cast<long>(first - point) + 1;
    // For a double, `1e400` gives 1 + 400 = 401 and becomes infinity, while `0.001e-400` gives -2
    // - 400 = -402 and becomes 0.
    v = lead + exp10 > 0 ? std::numeric_limits<F>::infinity() : F(0);
  }
  return v;
}
}  // namespace

bool Reader::f32(float& out) {
  std::string buf;
  std::string_view clean;
  bool negative;
  int special;
  if (!float_text(Num::f32, buf, clean, negative, special)) return false;
  // Converting straight to float rounds once; going through double could round twice.
  float v = special == 1   ? std::numeric_limits<float>::infinity()
            : special == 2 ? std::numeric_limits<float>::quiet_NaN()
                           : decimal_value<float>(clean);
  // The sign is applied last, so `-0.0` gives negative zero and `-inf` negative infinity.
  out = negative ? -v : v;
  return true;
}

bool Reader::f64(double& out) {
  std::string buf;
  std::string_view clean;
  bool negative;
  int special;
  // A failure returns before `out` is written, so the caller's value stays as it was. An `f32`
  // suffix counts as such a failure here.
  if (!float_text(Num::f64, buf, clean, negative, special)) return false;
  double v = special == 1   ? std::numeric_limits<double>::infinity()
             : special == 2 ? std::numeric_limits<double>::quiet_NaN()
                            : decimal_value<double>(clean);
  out = negative ? -v : v;
  return true;
}

}  // namespace kvn::detail
