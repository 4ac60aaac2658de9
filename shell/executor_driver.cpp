/*
 * Runs a task executor as a GLib source on the default main context. On each turn prepare()
 * reports ready work or how long the loop may sleep, check() asks again after the poll, and
 * dispatch() runs the tasks. The executor is borrowed and must outlive the driver, whose
 * destructor still uses it.
 */
#include "shell/executor_driver.hpp"

#include <algorithm>
#include <chrono>
#include <climits>

#include <glib.h>

#include "shell/log.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop {

namespace {

struct ExecutorSource {
  // Must stay the first member: GLib allocates the whole block and passes it around as a GSource
  // pointer.
  GSource base;
  vdom::Executor* executor;
};

vdom::Executor& executor_of(GSource* source) { return *reinterpret_cast<ExecutorSource*>(source)->executor; }

// A failing step is logged and the source stays: the loop asks again at its next turn.
gboolean prepare(GSource* source, gint* timeout) {
  vdom::Executor& executor = executor_of(source);
  gboolean ready = FALSE;
  *timeout = -1;
  logging::guarded(logs::launch, "task executor", [&] {
    if (executor.has_ready()) {
      *timeout = 0;
      ready = TRUE;
      return;
    }
    if (auto at = executor.next_deadline()) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning at 0 before the timer is due. An
      // overdue deadline is negative and becomes 0; with no deadline, -1 sleeps without limit.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*at - executor.clock().now()).count();
      *timeout = static_cast<gint>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
    }
  });
  return ready;
}

gboolean check(GSource* source) {
  gboolean ready = FALSE;
  logging::guarded(logs::launch, "task executor", [&] { ready = executor_of(source).has_ready(); });
  return ready;
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  logging::guarded(logs::launch, "task executor", [&] { executor_of(source).run_ready(); });
  return G_SOURCE_CONTINUE;
}

GSourceFuncs executor_source_funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

}  // namespace

ExecutorDriver::ExecutorDriver(vdom::Executor& executor) : executor_(executor) {
  source_ = g_source_new(&executor_source_funcs, sizeof(ExecutorSource));
  reinterpret_cast<ExecutorSource*>(source_)->executor = &executor_;
  g_source_attach(source_, nullptr);
  // Without this, work posted from another thread could wait in a loop that sleeps without limit.
  executor_.set_waker([] { g_main_context_wakeup(nullptr); });
}

ExecutorDriver::~ExecutorDriver() {
  executor_.set_waker(nullptr);
  g_source_destroy(source_);
  g_source_unref(source_);
}

}  // namespace vexa_desktop
