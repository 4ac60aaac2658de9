// The executable's role decides its log file. Without a display the window role says why it
// could not start and exits with 1. The engine and supervisor are chosen by role::role_of and
// started by the process tests; options that look like a role's but are none (--engine=1,
// --Engine) are refused by the command-line process test.
#include <gtest/gtest.h>

#include <string>

#include "tests/logging/run.hpp"

namespace fs = std::filesystem;
using namespace testing_run;

namespace {

struct Started {
  Ran ran;
  std::vector<std::string> log_files;
  std::string log;  // the text of the only log file
};

Started start(const TempFolder& tmp, const std::string& exe, std::vector<std::string> argv) {
  static int starts = 0;
  const fs::path xdg = tmp.path / ("config-" + std::to_string(++starts));
  Started s;
  s.ran = run(exe, std::move(argv), {"XDG_CONFIG_HOME=" + xdg.string(), "NO_COLOR=1"}, tmp.path);
  const fs::path logs = xdg / "org.korvane.korvane" / "logs";
  s.log_files = names_in(logs);
  if (s.log_files.size() == 1) s.log = read_file(logs / s.log_files[0]);
  return s;
}

}  // namespace

TEST(Roles, ArgumentsPickTheRoleAndItsLogFile) {
  struct Case {
    std::vector<std::string> argv;
    std::string log_name;
    std::string role;
  };
  const Case cases[] = {
      {{"korvane", "--supervise"}, "korvane-ui", "window"},
      {{"korvane", "hall.kvproject"}, "korvane-ui", "window"},  // a file handed to the window
      {{"--engine"}, "korvane-ui", "window"},  // the program name is never compared
      {{"korvane"}, "korvane-ui", "window"},
  };
  TempFolder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : c.argv[0]);
    const Started s = start(tmp, KORVANE_EXE, c.argv);
    EXPECT_EQ(s.ran.exit_code, 1) << s.ran.err;
    ASSERT_EQ(s.log_files.size(), 1u);
    EXPECT_TRUE(s.log_files[0].starts_with(c.log_name + ".2")) << s.log_files[0];
    EXPECT_NE(s.log.find(" ERROR Korvane: the " + c.role + " could not start: GTK could not be initialised\n"),
              std::string::npos)
        << s.log;
  }
}

TEST(Roles, ALaterStartOnTheSameDayAppendsToTheRolesFile) {
  TempFolder tmp;
  const fs::path xdg = tmp.path / "config";
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + xdg.string()};
  const fs::path logs = xdg / "org.korvane.korvane" / "logs";
  EXPECT_EQ(run(KORVANE_EXE, {"korvane"}, env, tmp.path).exit_code, 1);
  const auto first = names_in(logs);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].starts_with("korvane-ui."));
  const std::size_t lines = lines_of(read_file(logs / first[0])).size();
  ASSERT_GT(lines, 0u);

  EXPECT_EQ(run(KORVANE_EXE, {"korvane"}, env, tmp.path).exit_code, 1);
  EXPECT_EQ(names_in(logs), first);
  EXPECT_EQ(lines_of(read_file(logs / first[0])).size(), 2 * lines);
}

TEST(Roles, TheEngineHelperIsKnownByItsExactFileName) {
  TempFolder tmp;
  struct Case {
    std::string file_name;
    std::vector<std::string> args;
    std::string log_name;
    std::string role;
  };
  // Names that only resemble the helper's open the window; the helper itself runs the engine and
  // is started by the agent's process tests.
  const Case cases[] = {
      {"korvane engine", {}, "korvane-ui", "window"},
      {"Korvane Engine.bin", {}, "korvane-ui", "window"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    const fs::path folder = tmp.path / ("exe-" + std::to_string(&c - cases));
    fs::create_directories(folder);
    const fs::path exe = folder / c.file_name;
    fs::copy_file(KORVANE_EXE, exe);
    std::vector<std::string> argv = {exe.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Started s = start(tmp, exe.string(), argv);
    EXPECT_EQ(s.ran.exit_code, 1) << s.ran.err;
    ASSERT_EQ(s.log_files.size(), 1u);
    EXPECT_TRUE(s.log_files[0].starts_with(c.log_name + ".2")) << s.log_files[0];
    EXPECT_NE(s.log.find("the " + c.role + " could not start"), std::string::npos) << s.log;
  }
}
