// The window process end to end, as a separate process under Xvfb with its own session bus:
// its close handler decides whether it ends, a stop signal ends it with code 0 and its last
// log line on disk, a second launch hands its file to the running window, and its web view
// composites on the GPU only where the machine or the user says so.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/acceleration.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/support/eventually.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The helper program, with its standard output on a pipe.
class Helper {
 public:
  explicit Helper(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), SHELL_WINDOW_HELPER);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Helper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next line it writes; none at its end or after `limit`.
  std::optional<std::string> line(std::chrono::seconds limit = 120s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd wait{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[256];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Its exit code; none when it was killed by a signal or did not end in time.
  std::optional<int> exit_code(std::chrono::seconds limit = 60s) {
    int status = 0;
    if (!test_support::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
      return std::nullopt;
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The lines of the window's log files.
std::vector<std::string> log_lines(const fs::path& config_home) {
  std::vector<std::string> lines;
  fs::path folder = config_home / "org.korvane.korvane" / "logs";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find("korvane-ui") == std::string::npos) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The last line of the window's log file.
std::string last_log_line(const fs::path& config_home) {
  const auto lines = log_lines(config_home);
  return lines.empty() ? "" : lines.back();
}

// Sets (or, with none, removes) an environment variable until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct ProcessEnvironment {
  shell_test::WindowTestEnvironment window;
  test_support::SessionBus bus;
};

}  // namespace

TEST(ShellProcess, CloseHandlerRefusesThenAgreesAndTheProcessEndsWithZero) {
  ProcessEnvironment environment;
  ASSERT_TRUE(environment.window.base().display().ok()) << environment.window.base().display().error();
  ASSERT_TRUE(environment.bus.ok()) << environment.bus.error();
  Helper helper({"--scenario=close"});
  ASSERT_GT(helper.pid(), 0);
  EXPECT_EQ(helper.line(), "ready");
  EXPECT_EQ(helper.line(), "close refused");
  EXPECT_EQ(helper.line(), "close accepted");
  EXPECT_EQ(helper.exit_code(), 0);
}

TEST(ShellProcess, SecondLaunchHandsItsFileToTheRunningWindowAndAStopSignalEndsIt) {
  ProcessEnvironment environment;
  ASSERT_TRUE(environment.window.base().display().ok()) << environment.window.base().display().error();
  ASSERT_TRUE(environment.bus.ok()) << environment.bus.error();
  const fs::path temp = environment.window.base().temp();
  Helper first({"--scenario=wait"});
  ASSERT_GT(first.pid(), 0);
  ASSERT_EQ(first.line(), "ready");

  fs::path project = temp / "Hall A.kvp";
  Helper second({"--scenario=wait", project.string()});
  EXPECT_EQ(second.line(), std::nullopt) << "the second launch opened a window of its own";
  EXPECT_EQ(second.exit_code(), 0);
  EXPECT_EQ(first.line(), "opened file://" + (temp / "Hall%20A.kvp").string());

  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.exit_code(), 0);
  std::string last = last_log_line(temp / "config");
  EXPECT_NE(last.find("Stop signal received, quitting"), std::string::npos) << last;
}

// The user's override decides the web view's policy, and unset it follows what this machine
// offers; each window process logs its choice once. Run without the test environment's own
// switch that keeps WebKit from compositing, which would pin every answer to "never".
TEST(ShellProcess, WebViewCompositesOnTheGpuOnlyWhereChosen) {
  namespace acceleration = vexa_desktop::acceleration;
  ProcessEnvironment environment;
  ASSERT_TRUE(environment.window.base().display().ok()) << environment.window.base().display().error();
  ASSERT_TRUE(environment.bus.ok()) << environment.bus.error();
  const ScopedVariable compositing("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  const bool gpu_here =
      acceleration::choose(
          acceleration::probe("/dev/dri", "/sys/class/drm", ::getenv("LIBGL_ALWAYS_SOFTWARE")), std::nullopt)
          .policy == acceleration::Policy::webkit_default;
  struct Case {
    std::optional<std::string> override_value;
    bool never;
  };
  for (const Case& c : {Case{"off", true}, Case{"on", false}, Case{std::nullopt, !gpu_here}}) {
    SCOPED_TRACE(c.override_value.value_or("unset"));
    const ScopedVariable gpu(acceleration::override_variable, c.override_value);
    const fs::path config_home = environment.window.base().temp() / "config";
    fs::remove_all(config_home / "org.korvane.korvane" / "logs");
    Helper helper({"--scenario=acceleration"});
    ASSERT_GT(helper.pid(), 0);
    const auto line = helper.line();
    ASSERT_TRUE(line);
    if (c.never)
      EXPECT_EQ(*line, "policy never");
    else
      EXPECT_NE(*line, "policy never");
    ASSERT_EQ(kill(helper.pid(), SIGTERM), 0);
    EXPECT_EQ(helper.exit_code(), 0);
    const auto lines = log_lines(config_home);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("compositing") != std::string::npos; }),
              1);
  }
}
