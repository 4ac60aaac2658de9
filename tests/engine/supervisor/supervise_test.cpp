// The supervisor as a real process whose engine and web children are a fake of this program
// (fake_roles.cpp), so the restart rules are seen on real process ends and signals.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/supervisor/child.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/owned_child.hpp"

namespace engine::supervisor {
namespace {

using namespace std::chrono_literals;

struct Start {
  pid_t pid;
  std::int64_t ns;
};

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

class Supervised : public testing::Test {
 protected:
  // Removed in TearDown, where children that may still write into it are waited for.
  struct {
    std::filesystem::path path;
  } dir{make_folder()};

  static std::filesystem::path make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-supervisor-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  void plan(const std::string& text) { std::ofstream(dir.path / "engine.plan") << text; }
  void web_plan(const std::string& text) { std::ofstream(dir.path / "web.plan") << text; }

  std::vector<Start> starts(const char* name) const {
    std::vector<Start> all;
    std::ifstream in(dir.path / name);
    for (Start s{}; in >> s.pid >> s.ns;) all.push_back(s);
    return all;
  }

  test_support::OwnedChild start_supervisor() {
    ::setenv("KV_FAKE_DIR", dir.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    auto child = spawn(FAKE_ROLES, {"--engine", "--supervise"}, Stdio::output_piped);
    EXPECT_TRUE(child) << child.error();
    return test_support::OwnedChild(std::move(*child));
  }

  // The supervisor's exit code once it ended within `limit`.
  static std::optional<int> ended(Child& supervisor, std::chrono::milliseconds limit) {
    std::optional<Ended> end;
    test_support::eventually(
        [&] {
          auto polled = supervisor.poll();
          if (polled && *polled) end = **polled;
          return end.has_value();
        },
        limit);
    if (!end) return std::nullopt;
    return end->code;
  }

  // A web child started as the supervisor ended may record its start late and then ends by
  // itself, its input closed: removing the folder is retried until nothing writes into it.
  void TearDown() override {
    test_support::eventually([&] {
      bool gone = true;
      for (const char* name : {"engine.starts", "web.starts"})
        for (const Start& s : starts(name)) {
          ::kill(s.pid, SIGKILL);
          gone = gone && !alive(s.pid);
        }
      std::error_code ec;
      return gone && std::filesystem::remove_all(dir.path, ec) != static_cast<std::uintmax_t>(-1) && !ec;
    });
  }
};

TEST_F(Supervised, CrashesRestartAfterGrowingBackoffUntilAnOrderlyStop) {
  plan("exit 1\nexit 1\nexit 0\n");
  auto supervisor = start_supervisor();
  EXPECT_EQ(ended(supervisor, 20s), 0);
  const auto engines = starts("engine.starts");
  ASSERT_EQ(engines.size(), 3u);
  EXPECT_GE(engines[1].ns - engines[0].ns, std::chrono::nanoseconds(1s).count());
  EXPECT_GE(engines[2].ns - engines[1].ns, std::chrono::nanoseconds(2s).count());
}

TEST_F(Supervised, AnotherEngineOnThePortEndsTheSupervisor) {
  plan("exit 3\n");
  auto supervisor = start_supervisor();
  EXPECT_EQ(ended(supervisor, 10s), 0);
  EXPECT_EQ(starts("engine.starts").size(), 1u);
}

TEST_F(Supervised, KilledEngineComesBackWithTheWebChildAndBothEndWithAKilledSupervisor) {
  plan("wait\n");
  auto supervisor = start_supervisor();
  ASSERT_TRUE(test_support::eventually(
      [&] { return starts("engine.starts").size() == 1 && starts("web.starts").size() == 1; }));
  const Start first = starts("engine.starts")[0];
  ASSERT_EQ(::kill(first.pid, SIGKILL), 0);

  ASSERT_TRUE(test_support::eventually([&] { return starts("engine.starts").size() == 2; }));
  const Start second = starts("engine.starts")[1];
  EXPECT_GE(second.ns - first.ns, std::chrono::nanoseconds(1s).count());
  // The web child is restarted because the engine was.
  ASSERT_TRUE(test_support::eventually([&] { return starts("web.starts").size() >= 2; }));
  const pid_t web = starts("web.starts").back().pid;
  ASSERT_TRUE(test_support::eventually([&] { return alive(web); }));

  // Nothing runs on unsupervised: both children are told of their supervisor's end.
  ASSERT_TRUE(supervisor.kill());
  EXPECT_EQ(ended(supervisor, 10s), std::nullopt);  // ended by a signal
  EXPECT_TRUE(test_support::eventually([&] { return !alive(web) && !alive(second.pid); }));
  EXPECT_EQ(starts("engine.starts").size(), 2u);
}

TEST_F(Supervised, AnEngineEndingWhileTheWebChildStartsRestartsItToo) {
  plan("wait\n");
  web_plan("kill-engine\n");
  auto supervisor = start_supervisor();
  ASSERT_TRUE(test_support::eventually([&] { return starts("engine.starts").size() == 2; }));
  EXPECT_TRUE(test_support::eventually([&] { return starts("web.starts").size() >= 2; }));
}

}  // namespace
}  // namespace engine::supervisor
