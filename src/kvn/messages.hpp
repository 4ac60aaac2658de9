/*
 * Defines the fixed message texts as compile-time views of string literals and declares functions
 * that build the texts carrying a name, a character or a number. A fixed text can be passed around
 * without copying and never dangles; a built one is an owned std::string. Reader::fail has an
 * overload for each form, and both keep the message already stored if there is one. The texts
 * carry no position of their own: Reader::error_text puts the line and column in front.
 */
#pragma once
// Every message text of the reader and the writer, in one place.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kvn::detail {

// Number kinds, for type suffixes and "Expected {} but found {} instead".
enum class Num { i8, i16, i32, i64, i128, u8, u16, u32, u64, u128, f32, f64 };

namespace msg {
// Reader::fail_here puts this in place of the message it is given when the text has run out.
inline constexpr std::string_view eof = "Unexpected end of KVN";
inline constexpr std::string_view open_bracket = "Expected opening `[`";
inline constexpr std::string_view close_bracket = "Expected closing `]`";
inline constexpr std::string_view open_brace = "Expected opening `{`";
inline constexpr std::string_view colon = "Expected colon";
inline constexpr std::string_view close_brace = "Expected closing `}`";
inline constexpr std::string_view open_paren = "Expected opening `(`";
inline constexpr std::string_view close_paren = "Expected closing `)`";
inline constexpr std::string_view comma = "Expected comma";
inline constexpr std::string_view unnamed_struct =
    "Expected only opening `(`, no name, for un-nameable struct";
inline constexpr std::string_view boolean = "Expected boolean";
// Also the answer to a decimal point after plain digits, so `1.5` in an integer field fails with
// this text.
inline constexpr std::string_view integer = "Expected integer";
inline constexpr std::string_view float_ = "Expected float";
inline constexpr std::string_view option = "Expected option";
inline constexpr std::string_view unit = "Expected unit";
inline constexpr std::string_view string = "Expected string";
inline constexpr std::string_view byte_string = "Expected byte string";
inline constexpr std::string_view char_ = "Expected char";
inline constexpr std::string_view byte_literal = "Expected byte literal";
inline constexpr std::string_view identifier = "Expected identifier";
inline constexpr std::string_view string_end = "Expected end of string";
inline constexpr std::string_view unknown_escape = "Unknown escape character";
inline constexpr std::string_view non_hex = "Non-hex digit found";
inline constexpr std::string_view missing_brace = "Missing { in Unicode escape";
inline constexpr std::string_view zero_digits = "Expected 1-6 digits, got 0 digits in Unicode escape";
inline constexpr std::string_view no_close_brace = "No } at the end of Unicode escape";
inline constexpr std::string_view bad_unicode_escape = "Not a valid Unicode-escaped character";
inline constexpr std::string_view bad_byte_escape = "Not a valid byte-escaped Unicode character";
// Covers a magnitude past the field's limit and a minus before a nonzero unsigned number; `-0`
// passes, as its magnitude is 0.
inline constexpr std::string_view out_of_bounds = "Integer is out of bounds";
// For integers this covers the place after a sign or a base prefix, as in `-_1` or `0x_1`; for
// floats, the place after an optional sign.
inline constexpr std::string_view leading_underscore = "Unexpected leading underscore in a number";
// Given when neither a digit nor an exponent letter stands between the last decimal point and the
// underscore, as in `1._5`.
inline constexpr std::string_view float_underscore = "Unexpected underscore in float";
inline constexpr std::string_view attribute = "Expected an `#![enable(...)]` attribute";
// Stands for a missing `)` as well as a missing `]`, so it also answers an extension name followed
// by neither a comma nor `)`.
inline constexpr std::string_view attribute_close = "Expected closing `)]` after the enable attribute";
inline constexpr std::string_view unclosed_comment = "Unclosed block comment";
inline constexpr std::string_view trailing = "Non-whitespace trailing characters";
// Reader::take gives this when a charge is larger than the room left.
inline constexpr std::string_view too_large = "The value needs more memory than its text allows";
inline constexpr std::string_view out_of_memory = "Not enough memory to read the value";
inline constexpr std::string_view bad_path = "path contains invalid UTF-8 characters";
inline constexpr std::string_view bad_text = "text contains invalid UTF-8 characters";
}  // namespace msg

// "Exceeded the nesting limit of {}" with the budget.
std::string nesting_exceeded();

// A name in backticks, in raw form when it needs one: `name` or `r#name`.
std::string quoted_name(std::string_view name);
// A text or a character shown in quotes, escaped as the writer escapes texts.
std::string debug_text(std::string_view text);
std::string debug_char(char32_t c);

// What a number kind is called in messages, e.g. "a 32-bit floating point number".
std::string_view num_kind(Num n);

// Takes the character and the base it was read in: `12x` gives `x` and 10, `0b12` gives `2` and 2.
std::string invalid_digit(char32_t digit, unsigned base);
// Both parameters have the same type, so swapped arguments would still compile: the field's kind
// comes first, the suffix's second.
std::string kind_mismatch(Num wanted, Num found);
std::string struct_open(std::string_view name);
std::string struct_name_mismatch(std::string_view wanted, std::string_view found);
std::string explicit_name_missing(std::string_view name);
std::string unknown_variant(std::string_view name, std::string_view enum_name,
                            std::span<const std::string_view> allowed);
std::string unknown_extension(std::string_view name);
std::string missing_field(std::string_view field, std::string_view owner);
std::string duplicate_field(std::string_view field, std::string_view owner);
std::string unexpected_char(char32_t c);
// Reader::name passes the plain name together with the raw-name characters that follow it, not the
// plain name alone.
std::string invalid_std_identifier(std::string_view name);
std::string invalid_utf8(std::size_t len, std::size_t index);
// Reader::begin picks this when the UTF-8 check reports a bad length of 0, and invalid_utf8 for
// other lengths.
std::string incomplete_utf8(std::size_t index);
std::string invalid_identifier(std::string_view name);
// "Expected {what} but found {n elements}"; `what` comes from the helpers below.
std::string too_few(std::string_view what, std::size_t found);
std::string array_of(std::size_t n);
std::string tuple_of(std::size_t n);
std::string tuple_variant_of(std::string_view name, std::size_t n);
std::string tuple_struct_of(std::string_view name, std::size_t n);

}  // namespace kvn::detail
