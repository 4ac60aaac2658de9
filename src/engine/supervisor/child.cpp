#include "src/engine/supervisor/child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// This C library's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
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

bool Child::kill() { return ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) == 0; }

std::expected<Child, std::string> spawn(const std::string& exe, const std::vector<std::string>& args,
                                        Stdio stdio) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  // The child's end goes to its standard output or input; ours stays close-on-exec.
  const bool output = stdio == Stdio::output_piped;
  int ours = output ? fds[0] : fds[1];
  int theirs = output ? fds[1] : fds[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, theirs, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, theirs, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char*> argv;
  std::string name = exe;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(theirs);
  if (err != 0) {
    close_fd(ours);
    return std::unexpected(os_error(err));
  }
  // Our own unreaped child: its pid cannot be reused before the pidfd is open.
  int pidfd = ::pidfd_open(pid, 0);
  if (pidfd < 0) {
    const int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    close_fd(ours);
    return std::unexpected(os_error(e));
  }
  return Child(pid, pidfd, ours);
}

}  // namespace engine::supervisor
