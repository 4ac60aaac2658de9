// Texts: escapes on writing, every escape form on reading, raw texts, paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "src/kvn/unicode.hpp"
#include "tests/kvn/records.hpp"
#include "tests/support/kvn_text.hpp"

namespace {

using kvn_text::compact;
using kvn_text::read;
using kvn_text::read_error;

// Each case is checked both ways: the value must be written as exactly this text, and that text
// must read back as the same value. Printable characters outside ASCII stay as they are.
TEST(Text, WriterEscapes) {
  // The first value is built with a length because it holds a NUL, where a plain C string would
  // end: seven one-byte characters, three bytes for U+2028 and two each for é and U+0301 make 14.
  const struct {
    std::string value;
    const char* text;
  } cases[] = {
      {std::string("\"\\'\t\n\0\x7f\u2028\u00e9\u0301", 14), R"("\"\\\'\t\n\0\u{7f}\u{2028}é\u{301}")"},
      {"", R"("")"},
      {"FOH \"main\"", R"("FOH \"main\"")"},
      {"\r", R"("\r")"},
      {"\x01\x1f", R"("\u{1}\u{1f}")"},
      {"\u00a0", R"("\u{a0}")"},          // no-break space
      {"\u00ad", R"("\u{ad}")"},          // soft hyphen (format)
      {"\u0085", R"("\u{85}")"},          // C1 control
      {"\u2029", R"("\u{2029}")"},        // paragraph separator
      {"\ue000", R"("\u{e000}")"},        // private use
      {"\U000e01ef", R"("\u{e01ef}")"},   // variation selector (combining mark)
      {"\U0010ffff", R"("\u{10ffff}")"},  // unassigned
      {"a b", R"("a b")"},
      {"Grüße 日本 🎛", R"("Grüße 日本 🎛")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(c.value), c.text);
    EXPECT_EQ(read<std::string>(c.text), c.value) << c.text;
  }
}

TEST(Text, CompactFormHoldsNoLineFeed) {
  EXPECT_EQ(compact(sample::Store{"line\none", "two\r\nlines"}).find('\n'), std::string::npos);
  // The command around the store leaves no trace in the text, which shows only the inner Store.
  EXPECT_EQ(compact(sample::Command{sample::Store{"a\nb", "c"}}), R"(Store(source:"a\nb",name:"c"))");
}

// A raw text ends at a quote followed by as many # as it opened with, so in r##"a"#b"## the quote
// with a single # is still content.
TEST(Text, ReaderEscapesAndRawTexts) {
  const struct {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("\x41\x7e")", "A~"},
      {R"("\xc3\xa9")", "\u00e9"},  // two \x escapes forming one character
      {R"("\xe2\x82\xac!")", "\u20ac!"},
      {R"("\u{1F39B}")", "\U0001f39b"},
      {R"("\u{0}")", std::string(1, '\0')},
      {R"("\u{00000a}")", "\n"},
      {"\"a\nb\"", "a\nb"},  // unescaped line feed inside quotes
      {R"(r"C:\path")", "C:\\path"},
      {R"(r#"say "hi""#)", "say \"hi\""},
      {R"(r##"a"#b"##)", "a\"#b"},
      {R"("")", ""},
      {" /* before */ \"x\" // after", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(read<std::string>(c.text), c.value) << c.text;
}

TEST(Text, ReaderEscapeErrors) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("\q")", "1:1-1:4: Unknown escape character"},
      {R"("\xZ1")", "1:1-1:4: Non-hex digit found"},
      {R"("\u41")", "1:1-1:4: Missing { in Unicode escape"},
      {R"("\u{}")", "1:1-1:5: Expected 1-6 digits, got 0 digits in Unicode escape"},
      {R"("\u{1234567}")", "1:1-1:11: No } at the end of Unicode escape"},
      {R"("\u{d800}")", "1:1-1:10: Not a valid Unicode-escaped character"},
      {R"("\u{110000}")", "1:1-1:12: Not a valid Unicode-escaped character"},
      {R"("\u{12g}")", "1:1-1:8: Non-hex digit found"},
      {R"("\xc3")", "1:1-1:6: Not a valid byte-escaped Unicode character"},
      {R"("\xff\x41")", "1:1-1:6: Not a valid byte-escaped Unicode character"},
      {R"("abc)", "1:1-1:5: Expected end of string"},
      {R"(r#"abc"")", "1:1-1:9: Expected end of string"},
      {"abc", "1:1: Expected string"},
      {"", "1:1: Unexpected end of KVN"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<std::string>(c.text), c.error) << c.text;
}

TEST(Text, Paths) {
  EXPECT_EQ(compact(std::filesystem::path("/home/fo h/a\"b.kvn")), R"("/home/fo h/a\"b.kvn")");
  EXPECT_EQ(read<std::filesystem::path>(R"("/tmp/x y")"), std::filesystem::path("/tmp/x y"));
  // A path with bytes that are not UTF-8 is refused, not escaped, so the result is taken directly
  // to look at its error.
  auto bad = kvn::to_compact(std::filesystem::path("/tmp/\xff\xfe"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

}  // namespace

namespace {

// Each maximal invalid part becomes one U+FFFD, as ICU's conversion does.
TEST(LossyUtf8, ReplacesEachInvalidSequence) {
  // In \xe2\x28\xa1 the first byte wants a continuation but meets "(", so it is replaced alone,
  // "(" is kept, and the stray last byte gives a second U+FFFD. The cut \xf0\x9f\x98 is a valid
  // beginning and gives just one.
  const std::pair<std::string, std::string> cases[] = {
      {"caf\u00e9 \u20ac", "caf\u00e9 \u20ac"},
      {"a\xff"
       "b",
       "a\ufffd"
       "b"},
      {"\xc0\xaf", "\ufffd\ufffd"},
      {"\xed\xa0\x80", "\ufffd\ufffd\ufffd"},  // a surrogate
      {"\xe2\x28\xa1", "\ufffd(\ufffd"},
      {"x\xf0\x9f\x98", "x\ufffd"},  // cut at the end
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(kvn::detail::lossy_utf8(bytes), text) << bytes;
}

}  // namespace
