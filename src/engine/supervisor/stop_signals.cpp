/*
 * Routes process-wide stop signals to one Control through a global pointer, since a handler
 * receives no context of its own.
 */
#include "src/engine/supervisor/stop_signals.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "src/engine/supervisor/child.hpp"
#include "src/logging/logging.hpp"

namespace engine::supervisor {

namespace {

const logging::Module log{"engine::supervisor"};

std::atomic<Control*> signalled{nullptr};
// A lock inside the handler could deadlock with the code it interrupted.
static_assert(std::atomic<Control*>::is_always_lock_free);

extern "C" void on_stop_signal(int number) {
  // The write in stop_signal may change errno under the interrupted code.
  const int saved = errno;
  if (Control* control = signalled.load()) control->stop_signal(number);
  errno = saved;
}

}  // namespace

void listen_for_stop_signals(Control& control) {
  // Set before the handlers are installed, so the first signal already finds its target.
  signalled.store(&control);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int number : STOP_SIGNALS)
    if (::sigaction(number, &action, nullptr) != 0)
      log.warn(fmt::format("stop signal {} cannot be listened for: {}", number, std::strerror(errno)));
}

}  // namespace engine::supervisor
