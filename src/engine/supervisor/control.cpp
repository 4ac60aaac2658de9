/*
 * Carries requests and status between the threads around one supervisor: flags and the pid as
 * atomics, the status text under a mutex, and stop signals through an eventfd that the engine loop
 * can poll.
 */
#include "src/engine/supervisor/control.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>

namespace engine::supervisor {

Control::Control() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Control::~Control() {
  if (wake_ >= 0) ::close(wake_);
}

void Control::set_engine_pid(std::uint32_t pid) {
  std::lock_guard lock(engine_lock_);
  engine_pid_.store(pid);
}

bool Control::kill_engine(std::uint32_t pid) {
  std::lock_guard lock(engine_lock_);
  // The lock spans comparison and kill, so set_engine_pid(0), and the reap after it, must wait. A
  // stale pid counts as success.
  if (pid == 0 || engine_pid_.load() != pid) return true;
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void Control::set_state(std::string_view text) {
  std::lock_guard lock(state_lock_);
  state_.assign(text);
}

std::string Control::state() const {
  std::lock_guard lock(state_lock_);
  return state_;
}

void Control::stop_signal(int number) {
  quit.store(true);
  signal_.store(number);
  if (wake_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }
}

int Control::take_stop_signal() {
  if (wake_ >= 0) {
    std::uint64_t count = 0;
    // Drained before the number is taken: in the other order, a signal arriving between the two
    // steps would lose its wake-up.
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
  }
  return signal_.exchange(0);
}

}  // namespace engine::supervisor
