#include "tests/support/display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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

}  // namespace

// Several servers starting at once on a busy machine now and then fail to compile their keymap
// ("XKB: Failed to compile keymap") and exit before they report a display: such a start is
// tried again.
constexpr int XVFB_STARTS = 5;

VirtualDisplay::VirtualDisplay() {
  for (int start = 0; start < XVFB_STARTS; ++start) {
    int fds[2];
    if (pipe(fds) != 0) {
      error_ = "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      error_ = "fork failed";
      return;
    }
    // Xvfb writes the display number once it accepts clients.
    std::string number = first_line(fds[0]);
    close(fds[0]);
    if (!number.empty()) {
      name_ = ":" + number;
      setenv("DISPLAY", name_.c_str(), 1);
      return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Not there at all: no start will do better.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) break;
  }
  error_ = "Xvfb did not start (is the package xvfb installed? scripts/deps installs it)";
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

SessionBus::SessionBus() {
  int fds[2];
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    std::string fd = "--print-address=" + std::to_string(fds[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", fd.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    error_ = "fork failed";
    return;
  }
  std::string address = first_line(fds[0]);
  close(fds[0]);
  if (address.empty()) {
    error_ = "dbus-daemon did not start (is the package dbus installed? scripts/deps installs it)";
    return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBus::~SessionBus() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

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
