#pragma once
// The failure boundary of the shell's callbacks. GLib and WebKit call the shell from C frames,
// and an exception unwinding through them ends the process; the edit server's io thread and
// its coroutines would end as well. Every such entry runs its work through `guarded`, which
// logs a failure and lets the loop go on with its next callback.
#include <exception>
#include <utility>

#include "src/logging/logging.hpp"

namespace vexa_desktop {

// Logs, under `log`, that the work named `where` ended with `error`.
void log_failure(const logging::Module& log, const char* where, std::exception_ptr error) noexcept;

// Runs `work`; true when it returned, false when it threw (the exception is then logged).
template <class Work>
bool guarded(const logging::Module& log, const char* where, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (...) {
    log_failure(log, where, std::current_exception());
    return false;
  }
}

// Runs `run` again after each exception it lets through, until it returns: a loop whose
// handler threw goes on with the handlers after it.
template <class Run>
void run_guarded(const logging::Module& log, const char* where, Run&& run) noexcept {
  while (!guarded(log, where, run)) {}
}

// The completion handler of a spawned coroutine: logs how it failed, if it did.
inline auto log_on_failure(const logging::Module& log, const char* where) {
  return [&log, where](std::exception_ptr error) {
    if (error) log_failure(log, where, error);
  };
}

}  // namespace vexa_desktop
