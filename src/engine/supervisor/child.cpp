#include "src/engine/supervisor/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// This C library's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>

extern char** environ;

namespace engine::supervisor {

namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string describe(const Ended& ended) {
  if (ended.code) return fmt::format("exit code {}", *ended.code);
  return fmt::format("signal {}", ended.signal);
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), pidfd_(std::exchange(other.pidfd_, -1)), pipe_(std::exchange(other.pipe_, -1)) {}

Child::~Child() {
  close_fd(pipe_);
  close_fd(pidfd_);
}

int Child::take_pipe() { return std::exchange(pipe_, -1); }

void Child::close_pipe() { close_fd(pipe_); }

std::expected<std::optional<Ended>, std::string> Child::wait_with(int options) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | options) != 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (info.si_pid == 0) return std::nullopt;  // still running (WNOHANG)
    if (info.si_code == CLD_EXITED) return Ended{info.si_status, 0};
    return Ended{std::nullopt, info.si_status};
  }
}

std::expected<Ended, std::string> Child::wait() {
  auto ended = wait_with(WNOWAIT);
  if (!ended) return std::unexpected(ended.error());
  return **ended;
}

void Child::reap() { (void)wait_with(WNOHANG); }

std::expected<std::optional<Ended>, std::string> Child::poll() { return wait_with(WNOHANG); }

bool Child::ended_within(std::chrono::milliseconds limit) {
  pollfd ended{pidfd_, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int n = ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

bool Child::kill() { return ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) == 0; }

namespace {

// Gives the child's end of a pipe its standard descriptor, without close-on-exec.
bool move_to(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// Between fork and exec: only async-signal-safe calls, since another thread may have held a lock
// at the fork. Ends the process; an error before the exec is reported through `report`.
[[noreturn]] void become(const char* exe, char* const* argv, int theirs, int target, int null_out, pid_t parent,
                         const sigset_t& mask, int report) {
  for (int number : STOP_SIGNALS) ::signal(number, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  int err = 0;
  // The child learns of its supervisor's end, however it ends; one that already ended leaves
  // nothing to start for.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) err = errno;
  if (err == 0 && ::getppid() != parent) ::_exit(127);
  if (err == 0 && !move_to(theirs, target)) err = errno;
  if (err == 0 && null_out >= 0 && !move_to(null_out, 1)) err = errno;
  if (err == 0 && ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) err = errno;
  if (err == 0) {
    ::execve(exe, argv, environ);
    err = errno;
  }
  [[maybe_unused]] const ssize_t n = ::write(report, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

std::expected<Child, std::string> spawn(const std::string& exe, const std::vector<std::string>& args,
                                        Stdio stdio) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  // The child's end goes to its standard output or input; ours stays close-on-exec.
  const bool output = stdio == Stdio::output_piped;
  int ours = output ? fds[0] : fds[1];
  int theirs = output ? fds[1] : fds[0];
  int null_out = output ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Carries the errno of a start that failed before or at the exec; closed by a successful exec.
  int report[2] = {-1, -1};
  const auto fail = [&](int err) -> std::unexpected<std::string> {
    for (int* fd : {&ours, &theirs, &null_out, &report[0], &report[1]}) close_fd(*fd);
    return std::unexpected(os_error(err));
  };
  if (!output && null_out < 0) return fail(errno);
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);

  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), exe);
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // No signal handler of ours may run in the child before it is set back to the default.
  sigset_t all, mask;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &mask);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) become(exe.c_str(), argv.data(), theirs, output ? 1 : 0, null_out, parent, mask, report[1]);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) return fail(fork_error);
  close_fd(theirs);
  close_fd(null_out);
  close_fd(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {}
  close_fd(report[0]);
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    return fail(err);
  }
  // Our own unreaped child: its pid cannot be reused before the pidfd is open.
  int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    const int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail(e);
  }
  return Child(pid, pidfd, ours);
}

}  // namespace engine::supervisor
