// Project names: the check with its two error texts, making any text a name, and comparing
// names without regard to case.
#include <gtest/gtest.h>

#include "src/engine/project/names.hpp"
#include "tests/engine/project/fixture.hpp"

namespace {

using namespace engine::project;

using project_test::general;
using project_test::repeat;

TEST(ProjectName, ChecksInOrder) {
  struct Case {
    std::string text;
    std::string name;   // the trimmed name when it passes
    std::string error;  // else the error
  };
  const Case cases[] = {
      {"  Live mix  ", "Live mix", ""},
      {"\u00a0Live\u3000", "Live", ""},
      {"a.b", "a.b", ""},
      {repeat("x", 64), repeat("x", 64), ""},
      {repeat("\u00e9", 64), repeat("\u00e9", 64), ""},
      {repeat("x", 65), "", general},
      {repeat("\u00e9", 65), "", general},
      {"", "", general},
      {" \t ", "", general},
      {".hidden", "", general},
      {"name.", "", general},
      {"a\tb", "", general},
      {"a\u0085b", "", general},  // a control character that is also white space
      {"a\u009fb", "", general},
      {"a\x7f", "", general},
      {"a/b", "", general},
      {"a\\b", "", general},
      {"a:b", "", general},
      {"a*", "", general},
      {"a?", "", general},
      {"\"a\"", "", general},
      {"a<b>", "", general},
      {"a|b", "", general},
      {"CON", "", "\"CON\" is a name Windows keeps for itself"},
      {" con ", "", "\"con\" is a name Windows keeps for itself"},
      {"Com7.mix", "", "\"Com7.mix\" is a name Windows keeps for itself"},
      {"lpt0", "", "\"lpt0\" is a name Windows keeps for itself"},
      {"nul . x", "", "\"nul . x\" is a name Windows keeps for itself"},
      {"Aux", "", "\"Aux\" is a name Windows keeps for itself"},
      {"prn.txt", "", "\"prn.txt\" is a name Windows keeps for itself"},
      {"CONSOLE", "CONSOLE", ""},
      {"COM10", "COM10", ""},
      {"xCON", "xCON", ""},
      {"a.CON", "a.CON", ""},
      {"LPT", "LPT", ""},
      // The length is judged on the trimmed text, however much white space surrounds it.
      {repeat(" ", 5000) + "Mix" + repeat("\u3000", 5000), "Mix", ""},
      {repeat("\u2003", 300) + repeat("x", 64) + "\n", repeat("x", 64), ""},
      {repeat("x", 60u << 20), "", general},
      {repeat(" ", 200) + repeat("x", 65) + repeat(" ", 200), "", general},
      {"Mix\xff", "Mix\ufffd", ""},
      {"\xe3\x80 Mix", "\ufffd Mix", ""},  // a cut sequence is no white space
  };
  for (const Case& c : cases) {
    auto got = project_name(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, c.name) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error) << c.text;
    }
  }
}

TEST(ValidName, AnyTextBecomesAName) {
  struct Case {
    std::string text, name;
  };
  const Case cases[] = {
      {"a/b:c", "a-b-c"},
      {"Show", "Show"},
      {"...", "Imported"},
      {"", "Imported"},
      {"\x01\x02", "Imported"},
      {"  .Gig.  ", "Gig"},
      {"Ta\tke\u0090 1", "Take 1"},
      {"CON", "CON-"},
      {"con.txt", "con-.txt"},
      {"nul . x", "nul -. x"},
      {repeat("a", 100), repeat("a", 64)},
      {repeat("a", 63) + ".b", repeat("a", 63)},  // the dot left at the cut is removed
      {repeat("a", 63) + " b", repeat("a", 63)},  // and so is the blank
      {repeat("\u00e9", 70), repeat("\u00e9", 64)},
      {"COM1" + repeat("x", 0) + "." + repeat("y", 70), "COM1-." + repeat("y", 58)},
      // Only the start of a long text counts, after what is dropped from it.
      {repeat("a", 60u << 20), repeat("a", 64)},
      {repeat("\x01", 5000) + "Take", "Take"},
      {repeat(".", 300) + repeat("b", 70), repeat("b", 64)},
      {"x" + repeat("\u20ac", 300), "x" + repeat("\u20ac", 63)},
      {repeat("a", 63) + repeat(".", 300) + "b", repeat("a", 63)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_name(c.text), c.name) << c.text;
    EXPECT_TRUE(project_name(valid_name(c.text))) << c.text;
  }
}

TEST(SameProject, TrimsAndIgnoresCase) {
  EXPECT_TRUE(same_project("Mix", " mix "));
  EXPECT_TRUE(same_project("\u00c9T\u00c9", "\u00e9t\u00e9"));
  EXPECT_TRUE(same_project("\u0391\u0398\u0389\u039d\u0391", "\u03b1\u03b8\u03ae\u03bd\u03b1"));
  EXPECT_FALSE(same_project("Mix", "Mix 2"));
  EXPECT_FALSE(same_project("Mix", "Mi x"));
}

TEST(Overwrites, OnlyAnotherStoredProject) {
  EXPECT_TRUE(overwrites("Show", "Rehearsal", true));
  EXPECT_FALSE(overwrites("Show", "show", true));
  EXPECT_FALSE(overwrites(" SHOW ", "show", true));
  EXPECT_FALSE(overwrites("Show", "Rehearsal", false));
  EXPECT_TRUE(overwrites("Show", "", true));
  // The open project's name is not trimmed.
  EXPECT_TRUE(overwrites("Show", " Show", true));
}

TEST(NumberedName, LeavesRoomForTheNumber) {
  EXPECT_EQ(numbered_name("Take 1", 2), "Take 1 2");
  const std::string long_base = repeat("b", 64);
  EXPECT_EQ(numbered_name(long_base, 2), repeat("b", 62) + " 2");
  EXPECT_EQ(numbered_name(long_base, 10), repeat("b", 61) + " 10");
  EXPECT_EQ(numbered_name(long_base, 100), repeat("b", 60) + " 100");
  EXPECT_EQ(numbered_name(repeat("\u00e9", 64), 2), repeat("\u00e9", 62) + " 2");
  // White space left at the cut is removed.
  EXPECT_EQ(numbered_name(repeat("c", 61) + "  d", 2), repeat("c", 61) + " 2");
}

}  // namespace
