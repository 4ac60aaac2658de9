#pragma once
// Ending an engine that a test's window or agent started. Those start it in a session of its
// own, so it is not the test's child to reap, and the engine and its supervisor still write their
// last log lines after the connection closes: the test's folder must outlive them both.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/engine/server/engine_process.hpp"
#include "tests/support/engine_pid.hpp"

namespace test_support {

// A descriptor for process `pid` that outlasts a reuse of its number; -1 once it has gone.
inline int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether the process `pidfd` stands for has ended within `limit`; closes the descriptor.
inline bool ends_within(int pidfd, std::chrono::milliseconds limit) {
  if (pidfd < 0) return true;
  pollfd gone{pidfd, POLLIN, 0};
  const bool ended = ::poll(&gone, 1, static_cast<int>(limit.count())) == 1;
  ::close(pidfd);
  return ended;
}

// The parent of `pid` when it is an engine supervisor; none for any other parent.
inline std::optional<pid_t> supervisor_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(stat), {}};
  // The name in parentheses may hold spaces: the fields after it start past its last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  char state = 0;
  pid_t parent = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent <= 1) return std::nullopt;
  std::ifstream cmdline("/proc/" + std::to_string(parent) + "/cmdline");
  std::string args{std::istreambuf_iterator<char>(cmdline), {}};
  if (args.find(std::string("--supervise") + '\0') == std::string::npos) return std::nullopt;
  return parent;
}

// Asks the engine that answers within `reach`, if one does, to shut down, and waits until it and
// the supervisor that runs it have ended (a supervisor ends with an engine shut down this way).
// False when one of them still runs after `limit`.
inline bool shut_down_engine(std::chrono::milliseconds reach, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto client = test_engine::Client::connect(reach);
  if (!client) return true;
  const auto pid = hello_pid(*client);
  if (!pid) return true;
  const auto supervisor = supervisor_of(*pid);
  const int engine_fd = open_pidfd(*pid);
  const int supervisor_fd = supervisor ? open_pidfd(*supervisor) : -1;
  if (client->write("Shutdown\n"))
    while (client->line(limit)) {}
  const bool engine_ended = ends_within(engine_fd, limit);
  return ends_within(supervisor_fd, limit) && engine_ended;
}

}  // namespace test_support
