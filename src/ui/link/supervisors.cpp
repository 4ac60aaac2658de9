#include "src/ui/link/supervisors.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

namespace ui::link {

namespace {

// How long a supervisor whose main thread has ended gets for its other threads to end.
constexpr int DYING_WAIT_MS = 2000;

enum class End { running, exited, killed, gone };

// Every supervisor started, by pid, with its end once known. A child is reaped only under the
// lock, so while an entry says running its pid cannot have been reused.
struct Registry {
  std::mutex mutex;
  std::map<pid_t, End> children;
};

Registry& registry() {
  static Registry r;
  return r;
}

// How child `pid` ended, reaping it unless `options` holds WNOWAIT; running while it runs, gone
// when it cannot be waited for.
End wait_child(pid_t pid, int options) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | options) != 0) {
      if (errno == EINTR) continue;
      return End::gone;
    }
    if (info.si_pid == 0) return End::running;
    return info.si_code == CLD_EXITED ? End::exited : End::killed;
  }
}

// The state letter and the parent of process `pid`; none when it cannot be read.
struct Stat {
  char state = '?';
  pid_t parent = 0;
};

std::optional<Stat> stat_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // "pid (name) state ppid ...": the name may hold spaces and parentheses of its own.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) return std::nullopt;
  const char* first = stat.data() + name_end + 4;  // past ") S "
  Stat s{stat[name_end + 2], 0};
  const auto [end, error] = std::from_chars(first, stat.data() + stat.size(), s.parent);
  if (error != std::errc() || end == first) return std::nullopt;
  return s;
}

}  // namespace

void supervisor_started(pid_t pid) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.children[pid] = End::running;
}

bool reap_supervisor(pid_t pid) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const End end = wait_child(pid, 0);
  if (end == End::running) return false;
  r.children[pid] = end;
  return true;
}

std::optional<pid_t> supervisor_of(std::uint32_t engine) {
  const auto engine_stat = stat_of(static_cast<pid_t>(engine));
  if (!engine_stat) return std::nullopt;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.children.find(engine_stat->parent);
  if (it == r.children.end() || it->second != End::running) return std::nullopt;
  return it->first;
}

bool supervisor_killed(pid_t pid) {
  auto& r = registry();
  for (bool waited = false;; waited = true) {
    int pidfd = -1;
    {
      std::lock_guard lock(r.mutex);
      const auto it = r.children.find(pid);
      if (it == r.children.end()) return false;
      if (it->second != End::running) return it->second == End::killed;
      // Ended but not yet reaped by its waiter.
      const End end = wait_child(pid, WNOWAIT);
      if (end != End::running) return end == End::killed;
      // The engine's parent is the supervisor's main thread: once that has ended ("Z") the
      // supervisor is going, and how it went is known when its last thread has ended too.
      const auto stat = stat_of(pid);
      if (waited || !stat || stat->state != 'Z') return false;
      // Unreaped, so the pid is still this child's.
      pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      if (pidfd < 0) return false;
    }
    pollfd ended{pidfd, POLLIN, 0};
    while (::poll(&ended, 1, DYING_WAIT_MS) < 0 && errno == EINTR) {}
    ::close(pidfd);
  }
}

}  // namespace ui::link
