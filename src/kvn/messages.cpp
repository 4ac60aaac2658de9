/*
 * Builds the wording of the reader's errors. Every function turns its arguments into a finished
 * string or phrase and keeps no state, so they can be called in any order. Names mostly pass
 * through quoted_name, while single characters go through debug_char, which keeps quoting and
 * escaping alike across messages. Some functions return only a noun phrase: what array_of or
 * tuple_of gives fits the `what` of too_few.
 */
#include "src/kvn/messages.hpp"

#include <fmt/format.h>

#include "src/kvn/budget.hpp"
#include "src/kvn/text.hpp"

namespace kvn::detail {

std::string nesting_exceeded() { return fmt::format("Exceeded the nesting limit of {}", nesting_budget); }

// The `r#` goes inside the backticks, so a name for which needs_raw_name holds is shown in its raw
// form. The name itself is inserted unescaped.
std::string quoted_name(std::string_view name) {
  return fmt::format("`{}{}`", needs_raw_name(name) ? "r#" : "", name);
}

// Texts in double quotes, characters in single quotes, escaped like written texts.
std::string debug_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  append_escaped_char(out, c);
  out += '\'';
  return out;
}

// Each phrase carries its own article because kind_mismatch puts it straight into a sentence. The
// views point at string literals, so they stay valid after the return.
std::string_view num_kind(Num n) {
  switch (n) {
    case Num::i8:
      return "an 8-bit signed integer";
    case Num::i16:
      return "a 16-bit signed integer";
    case Num::i32:
      return "a 32-bit signed integer";
    case Num::i64:
      return "a 64-bit signed integer";
    case Num::i128:
      return "a 128-bit signed integer";
    case Num::u8:
      return "an 8-bit unsigned integer";
    case Num::u16:
      return "a 16-bit unsigned integer";
    case Num::u32:
      return "a 32-bit unsigned integer";
    case Num::u64:
      return "a 64-bit unsigned integer";
    case Num::u128:
      return "a 128-bit unsigned integer";
    case Num::f32:
      return "a 32-bit floating point number";
    case Num::f64:
      return "a 64-bit floating point number";
  }
  // Reached only by a value outside the cases above; without it such a value would run off the end
  // of the function, which is undefined behaviour.
  return "a number";
}

// `digit` is the character as written, not its numeric value: U'9' with base 8 gives "Invalid
// digit '9' for base 8 integers".
std::string invalid_digit(char32_t digit, unsigned base) {
  return fmt::format("Invalid digit {} for base {} integers", debug_char(digit), base);
}
std::string kind_mismatch(Num wanted, Num found) {
  return fmt::format("Expected {} but found {} instead", num_kind(wanted), num_kind(found));
}
std::string struct_open(std::string_view name) {
  return fmt::format("Expected opening `(` for struct {}", quoted_name(name));
}
std::string struct_name_mismatch(std::string_view wanted, std::string_view found) {
  return fmt::format("Expected struct {} but found {}", quoted_name(wanted), quoted_name(found));
}
std::string explicit_name_missing(std::string_view name) {
  return fmt::format("Expected the explicit struct name {}, but none was found", quoted_name(name));
}

// `allowed` is listed in the order given. The wording depends on its size, and the empty case must
// come first because the others read allowed[0].
std::string unknown_variant(std::string_view name, std::string_view enum_name,
                            std::span<const std::string_view> allowed) {
  std::string list;
  if (allowed.empty()) {
    list = "there are no variants";
  } else if (allowed.size() == 1) {
    list = fmt::format("expected {} instead", quoted_name(allowed[0]));
  } else if (allowed.size() == 2) {
    list = fmt::format("expected either {} or {} instead", quoted_name(allowed[0]), quoted_name(allowed[1]));
  } else {
    list = fmt::format("expected one of {}", quoted_name(allowed[0]));
    // Stops before the last name, which the next line adds with "or". For A, B and C the loop adds
    // only B, giving A, B, or C.
    for (std::size_t i = 1; i + 1 < allowed.size(); ++i) list += ", " + quoted_name(allowed[i]);
    list += fmt::format(", or {} instead", quoted_name(allowed.back()));
  }
  // An empty enum_name means there is no enumeration to name, so the sentence leaves that part
  // out.
  if (enum_name.empty()) return fmt::format("Unexpected enum variant named {}, {}", quoted_name(name), list);
  return fmt::format("Unexpected variant named {} in enum {}, {}", quoted_name(name), quoted_name(enum_name),
                     list);
}

std::string unknown_extension(std::string_view name) {
  return fmt::format("No KVN extension named {}", quoted_name(name));
}
std::string missing_field(std::string_view field, std::string_view owner) {
  return fmt::format("Unexpected missing field named {} in {}", quoted_name(field), quoted_name(owner));
}
std::string duplicate_field(std::string_view field, std::string_view owner) {
  return fmt::format("Unexpected duplicate field named {} in {}", quoted_name(field), quoted_name(owner));
}
std::string unexpected_char(char32_t c) { return fmt::format("Unexpected char {}", debug_char(c)); }
std::string invalid_std_identifier(std::string_view name) {
  // The name appears twice: escaped in double quotes, then as it stands behind a fixed `r#`, since
  // the raw form is suggested whatever needs_raw_name says.
  return fmt::format("Found invalid std identifier {}, try the raw identifier `r#{}` instead",
                     debug_text(name), name);
}
std::string invalid_utf8(std::size_t len, std::size_t index) {
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, index);
}
std::string incomplete_utf8(std::size_t index) {
  return fmt::format("incomplete utf-8 byte sequence from index {}", index);
}
std::string invalid_identifier(std::string_view name) {
  return fmt::format("Invalid identifier {}", debug_text(name));
}

// `what` is inserted unchanged and must read as a noun phrase. Counts of zero and one are spelled
// out: array_of(3) with one found gives "Expected an array of length 3 but found one element".
std::string too_few(std::string_view what, std::size_t found) {
  if (found == 0) return fmt::format("Expected {} but found zero elements", what);
  if (found == 1) return fmt::format("Expected {} but found one element", what);
  return fmt::format("Expected {} but found {} elements", what, found);
}
std::string array_of(std::size_t n) { return fmt::format("an array of length {}", n); }
std::string tuple_of(std::size_t n) { return fmt::format("a tuple of size {}", n); }
std::string tuple_variant_of(std::string_view name, std::size_t n) {
  // Only a count of exactly 1 drops the plural "s", so 0 reads "0 elements".
  return fmt::format("tuple variant {} with {} element{}", quoted_name(name), n, n == 1 ? "" : "s");
}
std::string tuple_struct_of(std::string_view name, std::size_t n) {
  return fmt::format("tuple struct {} with {} element{}", quoted_name(name), n, n == 1 ? "" : "s");
}

}  // namespace kvn::detail
