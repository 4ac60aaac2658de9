// Every read error with its position: input, expected type, full error text.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/kvn/records.hpp"
#include "tests/support/kvn_text.hpp"

namespace {

using kvn_text::read_error;

// Feeds malformed or mismatched texts to the reader and compares the complete error message,
// position included. A row joins an input, the read_error instantiation for the type it is read
// as, and the expected message; a single test walks the table and calls through the stored
// pointer. Rows do not depend on each other, so a new case needs only a new row, placed in the
// group it belongs to.
struct Case {
  // Converted to a string_view at the call, so the text ends at the first zero byte and a row
  // cannot hold one in the middle. Mind the two escape levels: "\xff" puts one raw byte into the
  // input, which is invalid UTF-8, while "b'\\xff'" hands the reader a backslash, an x and two
  // digits, a byte literal worth 255 that then exceeds the int8_t maximum of 127.
  const char* input;
  // Every instantiation returns the message rather than the value, so all share this signature and
  // targets as different as int, Hello and Command fit one array. The type decides the outcome:
  // "5" lacks an opening parenthesis for Hello, an identifier for Command and an option for Opt.
  // It must also match a number's suffix, so 7u8 is refused for unsigned although 7 would fit.
  std::string (*read)(std::string_view);
  const char* error;
};

using sample::Command;
using sample::Curve;
using sample::Hello;
using Ints = std::vector<int>;
using Three = std::array<int, 3>;
using Two = std::tuple<int, int>;
using Opt = std::optional<int>;
using Map = std::map<std::string, int>;
using Res = std::expected<int, std::string>;

// A range usually marks what was consumed last, not the character that offends: in "[1,2)" it is
// 1:4-1:5, the 2 before the wrong bracket. Skipped blanks count too, so "Start Stop" gives
// 1:1-1:7. A repeated field is reported at the colon after its second name, a missing one at the
// closing parenthesis. Too few elements give a count, but too many fail after the comma, as in
// "(1,2,3,4)" at 1:7-1:8, where only a closing parenthesis may follow.
const Case cases[] = {
    // end of text, trailing text, comments
    {"", read_error<Hello>, "1:1: Unexpected end of KVN"},
    {"  // only a comment\n", read_error<Command>, "2:1: Unexpected end of KVN"},
    {"Start Stop", read_error<Command>, "1:1-1:7: Non-whitespace trailing characters"},
    {"Start()", read_error<Command>, "1:1-1:6: Non-whitespace trailing characters"},
    {"(version:9,exe_mtime:0,pid:1) x", read_error<Hello>, "1:29-1:31: Non-whitespace trailing characters"},
    {"(version:9,exe_mtime:0,pid:1) /x", read_error<Hello>, "1:31: Unexpected char '/'"},
    {"(version:9,exe_mtime:0,pid:1) /", read_error<Hello>, "1:31: Unexpected char '/'"},
    {"(version:9,exe_mtime:0,pid:1) /* /* */ x", read_error<Hello>, "1:31-1:41: Unclosed block comment"},
    {"[1,\n 2", read_error<Ints>, "2:2-2:3: Unexpected end of KVN"},
    // records
    {"(version:9,exe_mtime:0,pid:1,pid:2)", read_error<Hello>,
     "1:33-1:34: Unexpected duplicate field named `pid` in `Hello`"},
    {"(version:9,pid:1)", read_error<Hello>,
     "1:17-1:18: Unexpected missing field named `exe_mtime` in `Hello`"},
    {"(version:9 exe_mtime:0,pid:1)", read_error<Hello>, "1:10-1:12: Expected comma"},
    {"(version 9)", read_error<Hello>, "1:2-1:10: Expected colon"},
    {"(9:1)", read_error<Hello>, "1:1-1:2: Expected identifier"},
    {"Hallo(version:9)", read_error<Hello>, "1:1-1:6: Expected struct `Hello` but found `Hallo`"},
    {"Hello version", read_error<Hello>, "1:1-1:7: Expected opening `(` for struct `Hello`"},
    {"5", read_error<Hello>, "1:1: Expected opening `(` for struct `Hello`"},
    {"\xef\xbb\xbf(version:9,exe_mtime:0,pid:1)", read_error<Hello>,
     "1:1: Expected opening `(` for struct `Hello`"},
    {"#![enable(explicit_struct_names)] (version:9,exe_mtime:0,pid:1)", read_error<Hello>,
     "1:33-1:35: Expected the explicit struct name `Hello`, but none was found"},
    {"(vers.ion:1)", read_error<Hello>,
     "1:2-1:10: Found invalid std identifier \"vers.ion\", try the raw identifier `r#vers.ion` instead"},
    // attributes
    {"#![enable(nosuch)] ()", read_error<Hello>, "1:11-1:17: No KVN extension named `nosuch`"},
    {"#![enable(implicit_some] ()", read_error<Hello>,
     "1:11-1:24: Expected closing `)]` after the enable attribute"},
    {"#![enable implicit_some] ()", read_error<Hello>, "1:4-1:11: Expected an `#![enable(...)]` attribute"},
    {"#[enable(implicit_some)] ()", read_error<Hello>, "1:1-1:2: Expected an `#![enable(...)]` attribute"},
    // variants
    {"start", read_error<Command>,
     "1:1-1:6: Unexpected variant named `start` in enum `Command`, expected one of `SetSettings`, `Start`, "
     "`SetDelay`, `Store`, `Open`, or `Pair` instead"},
    {"5", read_error<Command>, "1:1: Expected identifier"},
    {"Open", read_error<Command>, "1:1-1:5: Expected opening `(`"},
    {"Open()", read_error<Command>, "1:5-1:6: Expected string"},
    {"Open(\"a\" \"b\")", read_error<Command>, "1:6-1:10: Expected closing `)`"},
    {"Pair()", read_error<Command>,
     "1:5-1:6: Expected tuple variant `Pair` with 2 elements but found zero elements"},
    {"Pair(1)", read_error<Command>,
     "1:6-1:7: Expected tuple variant `Pair` with 2 elements but found one element"},
    {"Pair(1,2,3)", read_error<Command>, "1:9-1:10: Expected closing `)`"},
    {"Pair(1 2)", read_error<Command>, "1:6-1:8: Expected comma"},
    {"Store(source:\"a\",source:\"b\")", read_error<Command>,
     "1:24-1:25: Unexpected duplicate field named `source` in `Store`"},
    {"Store(name:\"a\")", read_error<Command>,
     "1:15-1:16: Unexpected missing field named `source` in `Store`"},
    {"SetSettings(version:1,exe_mtime:2,pid:3)", read_error<Command>,
     "1:13-1:20: Expected struct `Hello` but found `version`"},
    {"Pink", read_error<Curve>,
     "1:1-1:5: Unexpected variant named `Pink` in enum `Curve`, expected one of `Flat`, `LivePa`, or "
     "`LivePaB` "
     "instead"},
    {"\"Flat\"", read_error<Curve>, "1:1: Expected identifier"},
    {"Maybe(1)", read_error<Res>,
     "1:1-1:6: Unexpected variant named `Maybe` in enum `Result`, expected either `Ok` or `Err` instead"},
    // options, lists, tuples, maps, unit, booleans
    {"Some 5", read_error<Opt>, "1:1-1:6: Expected opening `(`"},
    {"Some(5", read_error<Opt>, "1:6-1:7: Expected closing `)`"},
    {"5", read_error<Opt>, "1:1: Expected option"},
    {"Somewhere", read_error<Opt>, "1:1: Expected option"},
    {"[1,2,3]", read_error<Three>, "1:1: Expected opening `(`"},
    {"(1,2)", read_error<Three>, "1:4-1:5: Expected an array of length 3 but found 2 elements"},
    {"()", read_error<Three>, "1:1-1:2: Expected an array of length 3 but found zero elements"},
    {"(1,2,3,4)", read_error<Three>, "1:7-1:8: Expected closing `)`"},
    {"(1,)", read_error<Two>, "1:3-1:4: Expected a tuple of size 2 but found one element"},
    {"(1,2)", read_error<Ints>, "1:1: Expected opening `[`"},
    {"[1 2]", read_error<Ints>, "1:2-1:4: Expected comma"},
    {"[1,2)", read_error<Ints>, "1:4-1:5: Expected closing `]`"},
    {"{\"a\":1)", read_error<Map>, "1:6-1:7: Expected closing `}`"},
    {"(version:1]", read_error<Hello>, "1:10-1:11: Expected closing `)`"},
    {"(1]", read_error<Two>, "1:2-1:3: Expected closing `)`"},
    {"Two(1,2)", read_error<Two>, "1:1-1:4: Expected only opening `(`, no name, for un-nameable struct"},
    {"[,]", read_error<Ints>, "1:2: Expected integer"},
    {"1", read_error<Map>, "1:1: Expected opening `{`"},
    {"{\"a\" 1}", read_error<Map>, "1:2-1:6: Expected colon"},
    {"{\"a\":1 \"b\":2}", read_error<Map>, "1:6-1:8: Expected comma"},
    {"(1)", read_error<std::monostate>, "1:1-1:2: Expected unit"},
    {"truest", read_error<bool>, "1:1: Expected boolean"},
    // integers
    {"-1", read_error<unsigned>, "1:1-1:3: Integer is out of bounds"},
    {"256", read_error<std::uint8_t>, "1:1-1:4: Integer is out of bounds"},
    {"-129", read_error<std::int8_t>, "1:1-1:5: Integer is out of bounds"},
    {"18446744073709551616", read_error<std::uint64_t>, "1:1-1:21: Integer is out of bounds"},
    {"999999999999999999999999999999999999999999999", read_error<std::uint64_t>,
     "1:1-1:46: Integer is out of bounds"},
    {"0b102", read_error<int>, "1:1-1:5: Invalid digit '2' for base 2 integers"},
    {"0X1F", read_error<int>, "1:1-1:2: Invalid digit 'X' for base 10 integers"},
    {"_1", read_error<int>, "1:1: Unexpected leading underscore in a number"},
    {"0x_1", read_error<int>, "1:1-1:3: Unexpected leading underscore in a number"},
    {"1.5", read_error<int>, "1:1-1:2: Expected integer"},
    {"x", read_error<int>, "1:1: Expected integer"},
    {"7u32", read_error<int>,
     "1:1-1:5: Expected a 32-bit signed integer but found a 32-bit unsigned integer instead"},
    {"7u8", read_error<unsigned>,
     "1:1-1:4: Expected a 32-bit unsigned integer but found an 8-bit unsigned integer instead"},
    {"7f32", read_error<std::int64_t>,
     "1:1-1:5: Expected a 64-bit signed integer but found a 32-bit floating point number instead"},
    {"b'\\xff'", read_error<std::int8_t>, "1:1-1:8: Integer is out of bounds"},
    {"b'ab'", read_error<std::uint8_t>, "1:1-1:4: Expected byte literal"},
    {"b'\xc3\xa9'", read_error<std::uint8_t>, "1:1-1:3: Expected byte literal"},
    // bytes that are not UTF-8
    {"(version:1,\xff)", read_error<Hello>, "1:12: invalid utf-8 sequence of 1 bytes from index 11"},
    {"(version:1,\xe2\x82)", read_error<Hello>, "1:12: invalid utf-8 sequence of 2 bytes from index 11"},
    {"\n\"\xe2\x82", read_error<std::string>, "2:2: incomplete utf-8 byte sequence from index 2"},
    // skipped content must be well formed too
    {"(x:@,version:1)", read_error<Hello>, "1:4: Unexpected char '@'"},
    {"(x:'ab',version:1)", read_error<Hello>, "1:4-1:6: Expected char"},
    {"(x:Some 1,version:1)", read_error<Hello>, "1:4-1:9: Expected opening `(`"},
    {"(x:(a:1 b:2),version:1)", read_error<Hello>, "1:7-1:9: Expected comma"},
    {"(x:br#\"a\",version:1)", read_error<Hello>, "1:4-1:21: Expected end of string"},
    {"(x:br#a,version:1)", read_error<Hello>, "1:4-1:7: Expected byte string"},
    {"(x:'\\x80',version:1)", read_error<Hello>, "1:4-1:9: Not a valid byte-escaped Unicode character"},
};

TEST(ReadErrors, FullTextWithPosition) {
  // The message comes back as a std::string, so this compares characters and not pointers.
  // EXPECT_EQ lets the loop go on after a mismatch, and the input is printed because rows have no
  // names of their own.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.error) << "input: " << c.input;
}

}  // namespace
