/*
 * Starts the log helper as a separate process for each scenario and judges it by its exit code or
 * signal, its standard error and the log files it leaves. Separate processes are needed because
 * logging can be set up only once in a process and some scenarios end in an abort. Each test makes
 * a Config, whose temporary folder serves the child as home and configuration folder, then calls
 * helper() and reads the files while the Config still exists, since its end removes them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <regex>
#include <string>

#include "tests/logging/run.hpp"

namespace fs = std::filesystem;
using namespace testing_run;

namespace {

// A configuration folder of its own for each test process.
struct Config {
  TempFolder tmp;
  fs::path xdg() const { return tmp.path / "config"; }
  fs::path logs() const { return xdg() / "org.korvane.korvane" / "logs"; }

  // The child gets just this list and a PATH added by run(), and inherits nothing. A NO_COLOR set
  // in the shell that runs the tests therefore cannot change a result.
  Ran helper(const std::string& scenario, const std::string& log_name, std::vector<std::string> env = {}) {
    env.push_back("XDG_CONFIG_HOME=" + xdg().string());
    env.push_back("HOME=" + tmp.path.string());
    return run(LOG_HELPER, {"log_helper", scenario, log_name}, env, tmp.path);
  }
};

// The inner brackets capture the date alone, so a pattern that appends "(.*)" finds the date in
// group 1 and the rest of the line in group 2. The seconds carry six decimals, and Z marks UTC.
const std::string stamp = R"((\d{4}-\d{2}-\d{2})T\d{2}:\d{2}:\d{2}\.\d{6}Z)";

}  // namespace

TEST(Logging, FileLinesHaveTheExactLayout) {
  Config config;
  const Ran ran = config.helper("events", "korvane-engine");
  ASSERT_EQ(ran.exit_code, 0) << ran.err;

  const auto files = names_in(config.logs());
  ASSERT_EQ(files.size(), 1u);
  const auto lines = lines_of(read_file(config.logs() / files[0]));
  // Levels are padded on the left to five characters after one space, so INFO has two spaces
  // before it and ERROR one. The debug line and the line logged after the guard are absent, as
  // neither may reach the file.
  const std::string expected[] = {
      "  INFO Korvane::engine::owner: project opened traces=3 name=Hall",
      "  WARN Korvane::engine::owner: input low level=-1.5 running=true",
      " ERROR Korvane::engine::owner: device gone",
      "  INFO Korvane: plain line 7",
  };
  ASSERT_EQ(lines.size(), std::size(expected)) << read_file(config.logs() / files[0]);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex("^" + stamp + "(.*)$"))) << lines[i];
    EXPECT_EQ(m[2].str(), expected[i]);
    // The file is named by the UTC date its lines carry.
    EXPECT_EQ(files[0], "korvane-engine." + m[1].str() + ".log");
  }
  // The last line must be complete too, or a later start that appends would continue it.
  EXPECT_EQ(read_file(config.logs() / files[0]).back(), '\n');

  // Standard error has the same lines without colour, and also what came after the guard.
  EXPECT_EQ(ran.err.find('\x1b'), std::string::npos);
  for (const auto& e : expected) EXPECT_NE(ran.err.find(e), std::string::npos) << e;
  EXPECT_NE(ran.err.find("  INFO Korvane::engine::owner: after the guard"), std::string::npos);
  EXPECT_EQ(ran.err.find("debug is discarded"), std::string::npos);
}

TEST(Logging, WithoutALogFolderOnlyStandardErrorColouredUnlessNoColor) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool block_logs;  // a file where the logs folder would be
    bool colour;
  };
  // An empty NO_COLOR counts as unset. Colour does not depend on a terminal: run() sends standard
  // error to a file, and the lines are still coloured.
  const Case cases[] = {
      {"NO_COLOR=1", {"NO_COLOR=1"}, false, false},
      {"NO_COLOR empty", {"NO_COLOR="}, false, true},
      {"NO_COLOR unset", {}, false, true},
      {"logs folder blocked", {"NO_COLOR=1"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config config;
    std::vector<std::string> env = c.env;
    // Two ways to have no log folder: here the parent exists but a file has the folder's own name,
    // while in the other branch the whole configuration path is a file.
    if (c.block_logs) {
      fs::create_directories(config.logs().parent_path());
      std::ofstream(config.logs()) << "in the way";
    } else {
      // No configuration folder: a file stands where its parent should be.
      std::ofstream(config.xdg()) << "in the way";
    }
    const Ran ran = config.helper("events", "korvane-ui", env);
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.err.find('\x1b') != std::string::npos, c.colour) << ran.err;
    // Without colour whole lines can be compared, including the warning, which has to come first.
    // With colour only the message texts are searched for, as colour codes may stand between the
    // parts of a line.
    if (!c.colour) {
      const auto lines = lines_of(ran.err);
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(std::regex_match(
          lines[0],
          std::regex("^" + stamp + "  WARN Korvane::logging: no log directory, logging to stderr only$")))
          << lines[0];
      EXPECT_NE(ran.err.find("  INFO Korvane::engine::owner: project opened traces=3 name=Hall\n"),
                std::string::npos);
    } else {
      EXPECT_NE(ran.err.find("no log directory, logging to stderr only"), std::string::npos);
      EXPECT_NE(ran.err.find("project opened traces=3 name=Hall"), std::string::npos);
    }
  }
}

TEST(Logging, UncaughtExceptionInAWorkerIsOneErrorLineThenTheUsualReport) {
  struct Case {
    const char* scenario;
    const char* logged;
    const char* report;
  };
  const Case cases[] = {
      {"throw-in-thread", "thread 'worker': uncaught exception std::runtime_error: boom in worker",
       "what():  boom in worker"},
      {"terminate-in-thread", "thread 'worker': terminate called without an active exception",
       "terminate called without an active exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    Config config;
    const Ran ran = config.helper(c.scenario, "korvane-web");
    // Both scenarios end through std::terminate, so the process dies by SIGABRT and has no exit
    // code.
    EXPECT_EQ(ran.signal, SIGABRT);

    const auto files = names_in(config.logs());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = read_file(config.logs() / files[0]);
    const auto lines = lines_of(text);
    // One line from before the failure and one for the failure itself. An abort runs no
    // destructors, so the error line must already be in the file by the time the process dies.
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_NE(lines[0].find("worker starting"), std::string::npos);
    EXPECT_NE(lines[1].find(std::string(" ERROR Korvane::logging: ") + c.logged), std::string::npos)
        << lines[1];
    // The previous handler still prints its report.
    EXPECT_NE(ran.err.find(c.report), std::string::npos) << ran.err;
  }
}

TEST(Logging, FlushLogsWritesOutAndASecondCallDoesNothing) {
  Config config;
  const Ran ran = config.helper("flush-twice", "korvane-ui");
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  const auto files = names_in(config.logs());
  ASSERT_EQ(files.size(), 1u);
  const std::string text = read_file(config.logs() / files[0]);
  EXPECT_NE(text.find("before the flush"), std::string::npos);
  // The first flush ends the writing to the file, so the later line is found only on standard
  // error.
  EXPECT_EQ(text.find("after the flush"), std::string::npos);
  EXPECT_NE(ran.err.find("after the flush"), std::string::npos);
}

TEST(Logging, SecondInitStopsTheProcess) {
  Config config;
  const Ran ran = config.helper("init-twice", "korvane-engine");
  // The second call does not return an error to its caller but aborts, after naming the reason on
  // standard error.
  EXPECT_EQ(ran.signal, SIGABRT);
  EXPECT_NE(ran.err.find("failed to set global default subscriber"), std::string::npos) << ran.err;
}

TEST(Logging, StartingPrunesOnlyItsOwnOldFiles) {
  Config config;
  fs::create_directories(config.logs());
  // Each name misses the rule in its own way: another role, the right role with a different
  // ending, and a file that is no log.
  std::vector<std::string> others = {"korvane-supervisor.2026-01-01.log", "korvane-engine.2026-01-01.log.gz",
                                     "notes.txt"};
  for (const auto& name : others) std::ofstream(config.logs() / name) << "other\n";
  // Made in date order, so the order of creation and that of the names agree. Of the 20 files,
  // days 1 to 6 go and days 7 to 20 stay, which with the new file makes 15.
  for (int day = 1; day <= 20; ++day) {
    std::ofstream(config.logs() / fmt::format("korvane-engine.2025-12-{:02}.log", day)) << "old\n";
  }

  const Ran ran = config.helper("events", "korvane-engine");
  ASSERT_EQ(ran.exit_code, 0) << ran.err;

  std::vector<std::string> engine_files;
  for (const auto& name : names_in(config.logs())) {
    if (name.starts_with("korvane-engine") && name.ends_with("log")) engine_files.push_back(name);
  }
  // The 14 newest old files and the new one.
  ASSERT_EQ(engine_files.size(), 15u);
  EXPECT_EQ(engine_files.front(), "korvane-engine.2025-12-07.log");
  EXPECT_EQ(engine_files[13], "korvane-engine.2025-12-20.log");
  // The new file carries the day of the test run, so only the first 18 characters are compared:
  // the 14 of the name, a dot and "202".
  EXPECT_EQ(engine_files.back().substr(0, 18), "korvane-engine.202");
  for (const auto& name : others) EXPECT_TRUE(fs::exists(config.logs() / name)) << name;
}

TEST(Logging, OpenLogsFolderWithoutAHandlerLogsTheError) {
  Config config;
  // Desktop data and settings folders of its own: no application handles folders here.
  const fs::path empty = config.tmp.path / "empty";
  fs::create_directories(empty);
  const Ran ran = config.helper("open-logs", "korvane-ui",
                                {"XDG_DATA_DIRS=" + empty.string(), "XDG_DATA_HOME=" + empty.string(),
                                 "XDG_CONFIG_DIRS=" + empty.string()});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  const auto files = names_in(config.logs());
  ASSERT_EQ(files.size(), 1u);
  const auto lines = lines_of(read_file(config.logs() / files[0]));
  // The failure must be the only line in the file. Its reason is matched loosely below, since its
  // wording is not fixed here.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("^" + stamp + " ERROR Korvane::logging: failed to open logs folder: .+$")))
      << lines[0];
}

TEST(Logging, OpenLogsFolderRunsToItsEndEvenWhenTheProcessEndsFirst) {
  Config config;
  const fs::path empty = config.tmp.path / "empty";
  fs::create_directories(empty);
  const Ran ran = config.helper("open-logs-at-exit", "korvane-ui",
                                {"XDG_DATA_DIRS=" + empty.string(), "XDG_DATA_HOME=" + empty.string(),
                                 "XDG_CONFIG_DIRS=" + empty.string()});
  // The failed opener does not change the exit code.
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  // Looked for on standard error, not in the file, because the helper flushes its logs right after
  // asking for the folder. run() reads the output after the process has ended, so a line missing
  // here was never written.
  EXPECT_NE(ran.err.find(" ERROR Korvane::logging: failed to open logs folder: "), std::string::npos)
      << ran.err;
}
