#include "src/engine/menu_bar/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include "src/engine/menu_bar/status_item.hpp"
#include "src/engine/menu_bar/target.hpp"
#include "src/engine/supervisor/supervise.hpp"
#include "src/logging/guard.hpp"

namespace engine::menu_bar {

namespace {

const logging::Module log{"engine::menu_bar"};

using namespace std::chrono_literals;

// The menu's lines follow the supervisor at this pace (nothing tells an indicator that its
// menu is about to open).
constexpr guint REFRESH_MS = 1000;
// After the session's end has shut the engine down, how long the supervisor gets to see it go.
constexpr auto SUPERVISOR_GRACE = 2s;

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

struct Loop {
  Target& target;
  bool terminating = false;
};

gboolean on_refresh(gpointer target) {
  logging::guarded(log, "menu refresh", [&] { static_cast<Target*>(target)->menu_needs_update(); });
  return G_SOURCE_CONTINUE;
}

gboolean on_session_end(gpointer data) {
  auto& loop = *static_cast<Loop*>(data);
  logging::guarded(log, "session end", [&] {
    if (loop.terminating) return;
    loop.terminating = true;
    loop.target.will_terminate();
    dismiss_confirmation();
    gtk_main_quit();
  });
  return G_SOURCE_CONTINUE;
}

gboolean on_supervisor_end(gpointer) {
  dismiss_confirmation();
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool graphical_session() {
  if (::gettid() != ::getpid()) return false;
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
  return gtk_init_check(nullptr, nullptr);
}

int run(std::optional<logging::LogGuard> guard) {
  if (!graphical_session()) {
    log.info("no GUI session: no menu-bar item");
    const int code = supervisor::supervise();
    guard.reset();
    return code;
  }

  // The supervisor's end is the agent's end: its thread hands the code to the main loop.
  supervisor::Control control;
  std::promise<int> ended;
  std::future<int> code = ended.get_future();
  std::jthread supervisor_thread([&control, &ended] {
    ended.set_value(supervisor::supervise(control));
    g_idle_add(on_supervisor_end, nullptr);
  });

  Target target(control);
  show_status_item(target.menu());
  Loop loop{target};
  const guint refresh = g_timeout_add(REFRESH_MS, on_refresh, &target);
  const guint term = g_unix_signal_add(SIGTERM, on_session_end, &loop);
  const guint hangup = g_unix_signal_add(SIGHUP, on_session_end, &loop);
  gtk_main();
  g_source_remove(refresh);
  g_source_remove(term);
  g_source_remove(hangup);

  if (loop.terminating && code.wait_for(SUPERVISOR_GRACE) != std::future_status::ready) {
    // An engine that outlived its shut-down keeps the supervisor waiting; the session's end
    // does not wait for it.
    guard.reset();
    std::_Exit(0);
  }
  const int result = code.get();
  supervisor_thread.join();
  guard.reset();
  return result;
}

}  // namespace engine::menu_bar
