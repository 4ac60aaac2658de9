#pragma once
// The window benchmarks' way of letting the main loop run: it sleeps between events, so the
// loop wakes only for the window's own work (a busy turn would count as the window's CPU).
#include <glib.h>

#include <algorithm>
#include <chrono>

namespace window_bench {

// Turns the main loop until `until`, waking at that time at the latest.
inline void turn_until(std::chrono::steady_clock::time_point until) {
  while (std::chrono::steady_clock::now() < until) {
    struct Alarm {
      bool fired = false;
    } alarm;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    const guint source = g_timeout_add(
        guint(std::max<long>(ms, 0)),
        [](gpointer data) -> gboolean {
          static_cast<Alarm*>(data)->fired = true;
          return G_SOURCE_REMOVE;
        },
        &alarm);
    g_main_context_iteration(nullptr, TRUE);
    if (!alarm.fired) g_source_remove(source);
  }
}

}  // namespace window_bench
