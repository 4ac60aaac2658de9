// Untrusted bytes in log lines: quoted and escaped whatever they hold.
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "src/logging/quoted.hpp"

namespace {

TEST(Quoted, EscapesWhatDoesNotPrintAndAnyInvalidBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Shutdown", R"("Shutdown")"},
      {"", R"("")"},
      {"caf\u00e9 \u20ac", "\"caf\u00e9 \u20ac\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nfeed\r\ttab", R"("line\nfeed\r\ttab")"},
      {std::string("nul\0bell\x07\x7f", 10), R"("nul\u{0}bell\u{7}\u{7f}")"},
      {"\u0085\u2028", R"("\u{85}\u{2028}")"},
      {"a\xff"
       "b",
       R"("a\xffb")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      // A text cut inside its last character, as a shortened browser text may be.
      {"caf\xc3", R"("caf\xc3")"},
      {"x\xf0\x9f\x98", R"("x\xf0\x9f\x98")"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(logging::quoted(bytes), shown) << shown;
}

}  // namespace
