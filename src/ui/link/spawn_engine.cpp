#include "src/ui/link/spawn_engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/logging/logging.hpp"
#include "src/proto/mtime.hpp"
#include "src/ui/link/supervisors.hpp"

extern char** environ;

namespace ui::link {

namespace {

const logging::Module log{"ui::link"};

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// The threads that wait for started engines, each for its own child only (never any pid: the
// window's web view has children of its own), and record how it ended. Joined at exit; a child
// still running then is left to run on.
class Reapers {
 public:
  void watch(pid_t pid, int pidfd) {
    std::lock_guard lock(mutex_);
    std::erase_if(threads_, [](const Entry& e) { return e.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::jthread([pid, pidfd, done](std::stop_token stop) {
                          reap(pid, pidfd, stop);
                          done->store(true);
                        }),
                        done});
  }

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  static void reap(pid_t pid, int pidfd, const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{pidfd, POLLIN, 0};
      if (::poll(&p, 1, 250) > 0 && reap_supervisor(pid)) break;
    }
    ::close(pidfd);
  }

  std::mutex mutex_;
  std::vector<Entry> threads_;
};

Reapers& reapers() {
  static Reapers r;
  return r;
}

// posix_spawn in a new session with every standard stream on the null device; the pid or the
// error number.
std::expected<pid_t, int> start_child(const std::string& exe) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  // Ignored signals (SIGPIPE in this process) would stay ignored in the child.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string name = exe;
  std::string engine = "--engine";
  std::string supervise = "--supervise";
  char* argv[] = {name.data(), engine.data(), supervise.data(), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return std::unexpected(err);
  return pid;
}

}  // namespace

std::uint64_t engine_mtime() { return proto::exe_mtime(); }

void spawn_engine(std::optional<std::filesystem::path> exe) {
  log.info("no engine helper in this build: starting the engine as a child");
  if (!exe) {
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
      log.warn(fmt::format("cannot find the app binary to start the engine: {}", ec.message()));
      return;
    }
  }
  const auto pid = start_child(exe->string());
  if (!pid) {
    log.warn(fmt::format("failed to start the engine: {}", os_error(pid.error())));
    return;
  }
  supervisor_started(*pid);
  log.info(fmt::format("started engine supervisor, pid {}", *pid));
  // Our own unreaped child: its pid cannot have been reused before the pidfd is open.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0));
  if (pidfd < 0) {
    log.warn(fmt::format("cannot watch the engine supervisor, pid {}: {}", *pid, os_error(errno)));
    return;
  }
  reapers().watch(*pid, pidfd);
}

}  // namespace ui::link
