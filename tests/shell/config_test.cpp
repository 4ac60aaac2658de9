// The shell configuration's defaults, and which of the platform configurations a launch uses.
#include <any>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/launch.hpp"

namespace config = vexa_desktop::config;
using vexa_desktop::launch::first_config;

TEST(ShellConfig, DefaultsNameTheWindowAndCloseIt) {
  config::Config c;
  // The three bytes after the bar are spelled as hex escapes, so the comparison does not depend on
  // the encoding of this source file.
  EXPECT_EQ(c.window.title, "vexa | \xE2\x9B\xBA");
  EXPECT_EQ(c.window.inner_size, std::nullopt);
  EXPECT_TRUE(c.window.visible);
  EXPECT_FALSE(c.menu.set);
  EXPECT_EQ(c.root_name, "main");
  EXPECT_EQ(c.custom_head, std::nullopt);
  EXPECT_EQ(c.custom_index, std::nullopt);
  EXPECT_FALSE(c.custom_event_handler);
  EXPECT_TRUE(c.disable_context_menu);
  EXPECT_EQ(c.window_close_behaviour, config::WindowCloseBehaviour::close);
  EXPECT_TRUE(c.exit_on_last_window_close);
}

TEST(ShellConfig, LaunchUsesTheFirstConfigurationAmongThePlatformValues) {
  // Wraps a configuration in std::any, so that it sits among values of other types and is found by
  // its type.
  auto titled = [](const char* title) {
    config::Config c;
    c.window.title = title;
    return std::any(c);
  };
  struct Case {
    const char* name;
    std::vector<std::any> values;
    std::string title;
  };
  std::vector<Case> cases;
  cases.push_back({"none at all", {}, "vexa | \xE2\x9B\xBA"});
  // Neither value is a configuration, so the result is a default one, with the default title.
  cases.push_back({"only other types", {std::any(3), std::any(std::string("x"))}, "vexa | \xE2\x9B\xBA"});
  // The leading int shows that a configuration need not come first in the list; "second" is
  // ignored because "first" precedes it.
  cases.push_back({"two configurations", {std::any(1), titled("first"), titled("second")}, "first"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_config(std::move(c.values)).window.title, c.title);
  }
}
