// The role a process runs, from its arguments and its executable's name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/role/role.hpp"

namespace role {
namespace {

// Pins three rules of role_of. --engine together with --supervise gives the supervisor in either
// order and under either name. --supervise alone changes nothing, so the executable's name still
// decides: window for "korvane", agent for "Korvane Engine". Arguments and names match whole and
// by case, so "--engine=1" and "Korvane Engine.exe" both end as the window.
TEST(RoleOf, ArgumentsFirstThenTheExecutableName) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<std::string_view> name;
    Role role;
  };
  const std::vector<Case> cases = {
      {{"--engine", "--supervise"}, "korvane", Role::supervisor},
      {{"--supervise", "--engine"}, "korvane", Role::supervisor},
      {{"--web", "--engine", "--supervise"}, "korvane", Role::supervisor},
      {{"--engine"}, "korvane", Role::engine},
      {{"--engine", "--web"}, "korvane", Role::engine},
      {{"--web", "--child"}, "korvane", Role::web},
      {{"--supervise"}, "korvane", Role::window},
      {{"--engine=1"}, "korvane", Role::window},
      {{"--Engine"}, "korvane", Role::window},
      {{"--eng"}, "korvane", Role::window},
      {{"-engine"}, "korvane", Role::window},
      {{}, "Korvane Engine", Role::agent},
      {{"--supervise"}, "Korvane Engine", Role::agent},
      {{"--engine", "--supervise"}, "Korvane Engine", Role::supervisor},
      {{}, "korvane engine", Role::window},
      {{}, "Korvane Engine.exe", Role::window},
      {{}, std::nullopt, Role::window},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(role_of(c.args, c.name), c.role) << shown << "as " << c.name.value_or("(none)");
  }
}

TEST(RoleOf, ArgumentsAreComparedAsBytes) {
  // The explicit length of 10 keeps the NUL and the x after the 8 characters of --engine. Without
  // it the view would end at the NUL and equal --engine, giving the engine role. The second
  // argument is not valid UTF-8.
  const std::vector<std::string_view> args = {std::string_view("--engine\0x", 10), "\xff\xfe"};
  EXPECT_EQ(role_of(args, "korvane"), Role::window);
}

TEST(WindowArgs, TheFirstAskingArgumentDecides) {
  struct Case {
    std::vector<std::string_view> args;
    Asked asked;
    // The argument that decided, or empty when nothing but the window was asked for.
    std::string_view argument;
  };
  // Order matters, not kind: "-V" before "--help" gives the version, and "--bogus" before "--help"
  // gives the error. Options that only other roles act on, such as --supervise and --child, still
  // open the window.
  const std::vector<Case> cases = {
      {{}, Asked::window, ""},
      {{"project.kvproject"}, Asked::window, ""},
      {{"--supervise"}, Asked::window, ""},
      {{"--child", "hall.kvproject"}, Asked::window, ""},
      {{"--help"}, Asked::help, "--help"},
      {{"-h"}, Asked::help, "-h"},
      {{"--version"}, Asked::version, "--version"},
      {{"-V"}, Asked::version, "-V"},
      {{"hall.kvproject", "-V", "--help"}, Asked::version, "-V"},
      {{"--bogus", "--help"}, Asked::unknown_option, "--bogus"},
      {{"--engine=1"}, Asked::unknown_option, "--engine=1"},
      {{"--Help"}, Asked::unknown_option, "--Help"},
      {{"-v"}, Asked::unknown_option, "-v"},
      {{"-"}, Asked::unknown_option, "-"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    const WindowArgs got = window_args(c.args);
    EXPECT_EQ(got.asked, c.asked) << shown;
    EXPECT_EQ(got.argument, c.argument) << shown;
  }
}

// The supervisor and the agent share one log name; the other roles have their own.
TEST(LogName, OfEachRole) {
  EXPECT_EQ(log_name(Role::supervisor), "korvane-supervisor");
  EXPECT_EQ(log_name(Role::agent), "korvane-supervisor");
  EXPECT_EQ(log_name(Role::engine), "korvane-engine");
  EXPECT_EQ(log_name(Role::web), "korvane-web");
  EXPECT_EQ(log_name(Role::window), "korvane-ui");
}

}  // namespace
}  // namespace role
