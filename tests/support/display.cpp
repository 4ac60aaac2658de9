#include "tests/support/display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

namespace {

// Reads what a starting server writes on `fd` until a line feed or its end; empty after 30 s.
std::string first_line(int fd) {
  std::string line;
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, 30000) > 0) {
    char c;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

// A server started from `args` (its program found on PATH) with its output silenced, and the
// first line it writes on the pipe that `args` names; the line is empty when the server ended
// first or said nothing for 30 s.
struct Reporting {
  pid_t pid = -1;
  std::string line;
};

std::expected<Reporting, std::string> start_reporting(
    const std::function<std::vector<std::string>(int)>& args) {
  int fds[2];
  if (pipe(fds) != 0) return std::unexpected(std::string("pipe failed"));
  // Made before the fork: the child of a threaded process only execs.
  const std::vector<std::string> words = args(fds[1]);
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::unexpected(std::string("fork failed"));
  }
  Reporting started{pid, first_line(fds[0])};
  close(fds[0]);
  return started;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

// Several servers starting at once on a busy machine now and then fail to compile their keymap
// ("XKB: Failed to compile keymap") and exit before they report a display: such a start is
// tried again.
constexpr int XVFB_STARTS = 5;

VirtualDisplay::VirtualDisplay() {
  for (int start = 0; start < XVFB_STARTS; ++start) {
    // Xvfb writes the display number once it accepts clients.
    auto started = start_reporting([](int fd) {
      return std::vector<std::string>{"Xvfb", "-displayfd",  std::to_string(fd), "-screen",
                                      "0",    "1024x768x24", "-nolisten",        "tcp"};
    });
    if (!started) {
      error_ = started.error();
      return;
    }
    if (!started->line.empty()) {
      pid_ = started->pid;
      name_ = ":" + started->line;
      setenv("DISPLAY", name_.c_str(), 1);
      return;
    }
    kill(started->pid, SIGTERM);
    int status = 0;
    waitpid(started->pid, &status, 0);
    // Not there at all: no start will do better.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) break;
  }
  error_ = "Xvfb did not start (is the package xvfb installed? scripts/deps installs it)";
}

VirtualDisplay::~VirtualDisplay() { stop(pid_); }

SessionBus::SessionBus() {
  auto started = start_reporting([](int fd) {
    return std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                    "--print-address=" + std::to_string(fd)};
  });
  if (!started) {
    error_ = started.error();
    return;
  }
  pid_ = started->pid;
  if (started->line.empty()) {
    error_ = "dbus-daemon did not start (is the package dbus installed? scripts/deps installs it)";
    return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", started->line.c_str(), 1);
}

SessionBus::~SessionBus() { stop(pid_); }

WindowEnvironment::WindowEnvironment() {
  char pattern[] = "/tmp/korvane-window-XXXXXX";
  if (mkdtemp(pattern) != nullptr) temp_ = pattern;
  setenv("HOME", temp_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (temp_ / "cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", temp_.c_str(), 1);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
}

}  // namespace test_support
