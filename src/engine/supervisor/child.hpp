#pragma once
// A child process of the supervisor, held by a pidfd so that no signal can reach a pid that
// was reused after the child ended.
#include <signal.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace engine::supervisor {

// The signals that ask a supervisor to shut its children down and end.
inline constexpr std::array STOP_SIGNALS{SIGTERM, SIGINT, SIGHUP};

// How the child's standard input and output are connected; standard error is inherited.
enum class Stdio { output_piped, input_piped };

// How a child ended.
struct Ended {
  std::optional<int> code;  // none when a signal ended it
  int signal = 0;
};

// "exit code 1", "signal 9".
std::string describe(const Ended& ended);

class Child {
 public:
  Child(pid_t pid, int pidfd, int pipe_fd) : pid_(pid), pidfd_(pidfd), pipe_(pipe_fd) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // The supervisor's end of the pipe (read end of the child's output, or write end of its
  // input); -1 once taken or closed.
  int take_pipe();
  void close_pipe();

  // Blocks until the child has ended, or the wait failed (its text). The ended child stays
  // unreaped, so its pid stays its own, until reap().
  std::expected<Ended, std::string> wait();
  void reap();
  // Without blocking: none while it runs.
  std::expected<std::optional<Ended>, std::string> poll();
  // Readable once the child has ended.
  int pidfd() const { return pidfd_; }
  // Whether the child ends within `limit` (it stays unreaped).
  bool ended_within(std::chrono::milliseconds limit);
  // SIGKILL through the pidfd; false when it failed.
  bool kill();

 private:
  std::expected<std::optional<Ended>, std::string> wait_with(int options);
  pid_t pid_;
  int pidfd_;
  int pipe_;
};

// Starts `exe` with `args` (after the program name), every descriptor but the three standard
// ones closed in the child, which gets SIGTERM when the calling thread ends (a supervisor
// killed outright leaves no child behind). The error text on failure.
std::expected<Child, std::string> spawn(const std::string& exe, const std::vector<std::string>& args,
                                        Stdio stdio);

}  // namespace engine::supervisor
