// Starting the engine at login through the user's XDG autostart entry.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "src/ui/link/login_item.hpp"
#include "tests/ui/link/window.hpp"

namespace {

using ui::link::login_item::Status;
using LoginItem = test_support::ConfigFolderTest<link_test::Names>;

// Drives status() and set() against the entry file in a configuration folder that the fixture
// provides under root, then checks exec_value(), which builds the quoted Exec text, on its own.
TEST_F(LoginItem, TheEntryTurnsOnAndOff) {
  EXPECT_EQ(ui::link::login_item::status(), Status::Off);
  ASSERT_TRUE(ui::link::login_item::set(true, "/opt/korvane app/korvane"));
  EXPECT_EQ(ui::link::login_item::status(), Status::On);
  std::stringstream entry;
  entry << std::ifstream(root / "autostart" / "org.korvane.korvane-engine.desktop").rdbuf();
  // The path has a space, so Exec must be quoted; the newlines on both sides pin a whole line.
  EXPECT_NE(entry.str().find("\nExec=\"/opt/korvane app/Korvane Engine\"\n"), std::string::npos)
      << entry.str();
  EXPECT_TRUE(entry.str().starts_with("[Desktop Entry]\n"));

  ASSERT_TRUE(ui::link::login_item::set(false));
  EXPECT_EQ(ui::link::login_item::status(), Status::Off);
}

TEST_F(LoginItem, WithoutAConfigurationFolderItIsUnavailable) {
  no_config_folder();
  EXPECT_EQ(ui::link::login_item::status(), Status::Unavailable);
  EXPECT_FALSE(ui::link::login_item::set(true, "/opt/korvane"));
}

TEST(LoginItemExec, PathsAreQuotedAndEscapedForDesktopEntries) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a b/K", R"("/a b/K")"}, {"/a\"b", R"("/a\\"b")"}, {"/a$b`c", R"("/a\\$b\\`c")"},
      {"/a\\b", R"("/a\\\\b")"}, {"/100%", R"("/100%%")"},
  };
  // Two escapes stack: quoting puts a backslash before the character, then the entry's string
  // rules double each backslash, so one backslash ends as four.
  for (const auto& [path, exec] : cases) EXPECT_EQ(ui::link::login_item::exec_value(path), exec) << path;
}

}  // namespace
