// The role a process runs, from its arguments and its executable's name.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/role/role.hpp"

namespace role {
namespace {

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
  const std::vector<std::string_view> args = {std::string_view("--engine\0x", 10), "\xff\xfe"};
  EXPECT_EQ(role_of(args, "korvane"), Role::window);
}

TEST(LogName, OfEachRole) {
  EXPECT_EQ(log_name(Role::supervisor), "korvane-supervisor");
  EXPECT_EQ(log_name(Role::agent), "korvane-supervisor");
  EXPECT_EQ(log_name(Role::engine), "korvane-engine");
  EXPECT_EQ(log_name(Role::web), "korvane-web");
  EXPECT_EQ(log_name(Role::window), "korvane-ui");
}

}  // namespace
}  // namespace role
