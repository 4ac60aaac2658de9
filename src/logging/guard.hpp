#pragma once
// The failure boundary. Callbacks from C frames (GLib, WebKit, the status item) and the
// completions of spawned coroutines must not let an exception through: it would end the
// process, or vanish without a word. Such work runs through `guarded`, and every `co_spawn`
// completes with `log_on_failure`, which log the failure with where it happened and let the
// loop go on.
#include <exception>
#include <utility>

#include "src/logging/logging.hpp"

namespace logging {

// Logs, under `log`, that the work named `where` ended with `error`.
void log_failure(const Module& log, const char* where, std::exception_ptr error) noexcept;

// Runs `work`; true when it returned, false when it threw (the exception is then logged).
template <class Work>
bool guarded(const Module& log, const char* where, Work&& work) noexcept {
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
void run_guarded(const Module& log, const char* where, Run&& run) noexcept {
  while (!guarded(log, where, run)) {}
}

// The completion handler of a spawned coroutine: logs how it failed, if it did, then hands
// the outcome (the exception, empty on success, and the coroutine's result) to `then`, the
// spawner's own clean-up.
template <class Then>
auto log_on_failure(const Module& log, const char* where, Then then) {
  return [&log, where, then = std::move(then)](std::exception_ptr error, auto&&... result) mutable {
    if (error) log_failure(log, where, error);
    then(error, std::forward<decltype(result)>(result)...);
  };
}

// The same, for a spawner with nothing to clean up.
inline auto log_on_failure(const Module& log, const char* where) {
  return log_on_failure(log, where, [](std::exception_ptr, auto&&...) {});
}

}  // namespace logging
