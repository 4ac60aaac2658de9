// The shell in a real window: GTK 3 and WebKitGTK under a private Xvfb display. A counter
// component is rendered through the edit channel; a click travels back as the page's
// synchronous "/__events" request, the listener changes a signal, and the page shows it.
// Listeners that throw are logged and the window goes on; launch returns once its window
// is closed, with the shell gone.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/launch.hpp"
#include "tests/shell/display.hpp"
#include "tests/shell/listener.hpp"
#include "tests/support/config_folder.hpp"
#include "vdom/executor.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

int clicks_handled = 0;
int moves_handled = 0;

// A task of the element tree: its timer must fire from the GTK main loop.
vdom::Task<void> tick_later(vdom::Signal<bool> ticked) {
  co_await vdom::sleep(100ms);
  ticked.set(true);
}

vdom::Node counter() {
  auto count = vdom::use_signal(0);
  auto ticked = vdom::use_signal(false);
  vdom::use_hook<bool>([&] {
    vdom::spawn(tick_later(ticked));
    return true;
  });
  return vdom::el(
      "div", {vdom::attr("style", "font: 32px sans-serif; padding: 24px")},
      {vdom::el("button",
                {vdom::attr("id", "add"), vdom::attr("style", "font: inherit; padding: 12px 24px"),
                 vdom::on("click",
                          [count](vdom::Event& event) {
                            ++clicks_handled;
                            count.set(count.peek() + 1);
                            event.prevent_default();
                          }),
                 // Pointer moves come as posted IPC messages, never as a blocking request.
                 vdom::on("mousemove", [](vdom::Event&) { ++moves_handled; })},
                {vdom::text("Add one")}),
       vdom::el("p", {vdom::attr("id", "count")}, {vdom::text(fmt::format("Count: {}", count()))}),
       vdom::el("p", {vdom::attr("id", "tick")}, {vdom::text(ticked() ? "timer fired" : "waiting")})});
}

// A button whose listeners throw, beside the counter's own.
vdom::Node thrower() {
  auto count = vdom::use_signal(0);
  const auto style = vdom::attr("style", "font: inherit; padding: 12px 24px");
  return vdom::el(
      "div", {vdom::attr("style", "font: 32px sans-serif; padding: 24px")},
      {vdom::el(
           "button",
           {vdom::attr("id", "boom"), style,
            vdom::on("click", [](vdom::Event&) { throw std::runtime_error("click listener failed"); }),
            vdom::on("mousemove", [](vdom::Event&) { throw std::runtime_error("move listener failed"); })},
           {vdom::text("Fail")}),
       vdom::el("button",
                {vdom::attr("id", "add"), style,
                 vdom::on("click", [count](vdom::Event&) { count.set(count.peek() + 1); })},
                {vdom::text("Add one")}),
       vdom::el("p", {vdom::attr("id", "count")}, {vdom::text(fmt::format("Count: {}", count()))})});
}

// Everything a window test needs before GTK starts: its own folders for WebKit's caches and
// data, a private display, and the log events captured.
class WindowEnvironment {
 public:
  WindowEnvironment() {
    test_support::capture("shell-window-test").take();  // before the folders below are set
    char pattern[] = "/tmp/korvane-shell-window-XXXXXX";
    if (mkdtemp(pattern) != nullptr) temp_ = pattern;
    setenv("HOME", temp_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temp_ / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", temp_.c_str(), 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
  }

  const fs::path& temp() const { return temp_; }
  shell_test::VirtualDisplay& display() { return display_; }

  // The error events logged since the last call.
  std::vector<test_support::LogEvent> errors() {
    std::vector<test_support::LogEvent> found;
    for (auto& event : test_support::capture("shell-window-test").take())
      if (event.level == spdlog::level::err) found.push_back(event);
    return found;
  }

 private:
  fs::path temp_;
  shell_test::VirtualDisplay display_;  // after the environment it starts in
};

// Turns the main loop until `done` holds; false after `limit`.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = false;
  while (!(reached = done()) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return reached;
}

// The page's answer to a script, as text; none when it failed or did not come in time.
std::optional<std::string> page_text(WebKitWebView* view, const std::string& script) {
  struct Answer {
    bool done = false;
    std::optional<std::string> text;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        answer->done = true;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          char* text = jsc_value_to_string(value);
          answer->text = text;
          g_free(text);
          g_object_unref(value);
        }
      },
      &answer);
  run_until([&] { return answer.done; }, 30s);
  return answer.text;
}

bool page_shows(WebKitWebView* view, const std::string& text, std::chrono::seconds limit) {
  return run_until(
      [&] {
        auto shown = page_text(view, "(document.getElementById('count') || {}).textContent || ''");
        return shown == text;
      },
      limit);
}

// A real pointer click, as GTK would deliver it from the X server, at a point of the view.
void click_at(WebKitWebView* view, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);

  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  motion->motion.window = GDK_WINDOW(g_object_ref(window));
  motion->motion.time = GDK_CURRENT_TIME;
  motion->motion.x = x;
  motion->motion.y = y;
  motion->motion.x_root = origin_x + x;
  motion->motion.y_root = origin_y + y;
  gdk_event_set_device(motion, pointer);
  gtk_main_do_event(motion);
  gdk_event_free(motion);

  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.button = 1;
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

bool write_snapshot(WebKitWebView* view, const fs::path& png) {
  struct Shot {
    bool done = false;
    bool written = false;
    std::string path;
  } shot{false, false, png.string()};
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* shot = static_cast<Shot*>(data);
        shot->done = true;
        if (cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          shot->written = cairo_surface_write_to_png(surface, shot->path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
      },
      &shot);
  run_until([&] { return shot.done; }, 30s);
  return shot.written;
}

}  // namespace

TEST(ShellWindow, CounterRendersAndAClickComesBackThroughTheSynchronousEventRoute) {
  WindowEnvironment environment;
  const fs::path& temp = environment.temp();
  ASSERT_TRUE(environment.display().ok()) << environment.display().error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
      << "GTK could not open the display " << environment.display().name();

  auto shell = vexa_desktop::launch::Shell::start();
  ASSERT_TRUE(shell) << shell.error();
  vexa_desktop::config::Config config;
  config.title = "Counter";
  config.inner_size = {480, 320};
  auto& window = (*shell)->open_window(config, vdom::component(counter));
  WebKitWebView* view = window.web_view();

  ASSERT_TRUE(page_shows(view, "Count: 0", 120s))
      << "the page never showed the first render (no \"initialize\", no edit channel, or no batch); "
         "it shows: \""
      << page_text(view, "document.body ? document.body.innerHTML : ''").value_or("(no answer)") << "\"";
  EXPECT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); }, 30s))
      << "the window should show itself once the page has started";
  EXPECT_TRUE(run_until(
      [&] { return page_text(view, "document.getElementById('tick').textContent") == "timer fired"; }, 60s))
      << "a task's timer never fired, or its change never reached the page";

  // The page notes whether the native listener's prevent_default reached it: only the
  // synchronous request can carry that answer back before the event ends.
  page_text(view,
            "window.addEventListener('click', (e) => { window.clickPrevented = e.defaultPrevented; }); ''");
  auto centre = page_text(view,
                          "(() => { const r = document.getElementById('add').getBoundingClientRect();"
                          " return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2); })()");
  ASSERT_TRUE(centre) << "the button was not found on the page";
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(centre->c_str(), "%lf %lf", &x, &y), 2) << *centre;
  click_at(view, x, y);

  EXPECT_TRUE(page_shows(view, "Count: 1", 60s))
      << "after the click the page shows \""
      << page_text(view, "document.getElementById('count').textContent").value_or("") << "\"";
  EXPECT_EQ(clicks_handled, 1);
  EXPECT_TRUE(run_until([] { return moves_handled > 0; }, 30s))
      << "the pointer move never came in as a \"user_event\"";
  EXPECT_EQ(page_text(view, "String(window.clickPrevented)"), "true")
      << "the click's answer did not come back through the synchronous request";

  // The edit server moves (its listener fails): the page is told the new place, settles on
  // one connection, and the next click's render reaches it there.
  std::uint16_t old_port = (*shell)->edit_server()->location_copy().port;
  ASSERT_TRUE(shell_test::break_listener(old_port));
  ASSERT_TRUE(run_until([&] { return (*shell)->edit_server()->location_copy().port != old_port; }, 30s))
      << "the edit server did not move";
  ASSERT_TRUE(run_until(
      [&] {
        return page_text(view, "window.interpreter.ws && window.interpreter.ws.url.includes(':" +
                                   std::to_string((*shell)->edit_server()->location_copy().port) +
                                   "/') ? 'new' : ''") == "new";
      },
      60s))
      << "the page was not told where the edit server went";
  click_at(view, x, y);
  EXPECT_TRUE(page_shows(view, "Count: 2", 60s))
      << "after the move the page shows \""
      << page_text(view, "document.getElementById('count').textContent").value_or("") << "\"";
  EXPECT_EQ(clicks_handled, 2);

  fs::path png = temp / "counter.png";
  ASSERT_TRUE(write_snapshot(view, png)) << "no snapshot written to " << png;
  EXPECT_GT(fs::file_size(png), 0u);
  std::printf("snapshot: %s\n", png.c_str());
}

TEST(ShellWindow, ThrowingListenersAreLoggedAndTheWindowGoesOn) {
  WindowEnvironment environment;
  ASSERT_TRUE(environment.display().ok()) << environment.display().error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
      << "GTK could not open the display " << environment.display().name();
  auto shell = vexa_desktop::launch::Shell::start();
  ASSERT_TRUE(shell) << shell.error();
  vexa_desktop::config::Config config;
  config.title = "Thrower";
  config.inner_size = {480, 320};
  auto& window = (*shell)->open_window(config, vdom::component(thrower));
  WebKitWebView* view = window.web_view();
  ASSERT_TRUE(page_shows(view, "Count: 0", 120s)) << "the page never showed the first render";

  auto centre_of = [&](const std::string& id) {
    auto centre = page_text(view, "(() => { const r = document.getElementById('" + id +
                                      "').getBoundingClientRect();"
                                      " return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2); })()");
    double x = -1, y = -1;
    if (centre) std::sscanf(centre->c_str(), "%lf %lf", &x, &y);
    return std::pair{x, y};
  };
  // The click comes through the synchronous request, the pointer move as an IPC message.
  auto [boom_x, boom_y] = centre_of("boom");
  ASSERT_GE(boom_x, 0);
  click_at(view, boom_x, boom_y);
  const std::vector<test_support::LogEvent> expected = {
      {spdlog::level::err, "Korvane::vexa_desktop::webview",
       "ipc message ended with an exception error=std::runtime_error: move listener failed"},
      {spdlog::level::err, "Korvane::vexa_desktop::protocol",
       "page event ended with an exception error=std::runtime_error: click listener failed"}};
  // Each failure is logged, once per event; the pointer may move over the button more than once.
  std::vector<test_support::LogEvent> errors;
  auto seen = [&](const test_support::LogEvent& e) { return std::ranges::count(errors, e) > 0; };
  EXPECT_TRUE(run_until(
      [&] {
        for (auto& e : environment.errors()) errors.push_back(e);
        return seen(expected[0]) && seen(expected[1]);
      },
      60s));
  for (const auto& e : errors)
    EXPECT_TRUE(std::ranges::count(expected, e) > 0) << e.module << ": " << e.message;

  auto [add_x, add_y] = centre_of("add");
  click_at(view, add_x, add_y);
  EXPECT_TRUE(page_shows(view, "Count: 1", 60s)) << "the window stopped after the failing listeners";
}

namespace {

// Closes the window titled "Closes itself" the way its close button would.
void close_own_window() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
    if (title != nullptr && std::string(title) == "Closes itself") gtk_window_close(GTK_WINDOW(w->data));
  }
  g_list_free(windows);
}

std::optional<std::size_t> listeners_while_open;
bool tree_dropped = false;
bool gave_up = false;

// Closes its window once its first render has reached the page.
vdom::Node closes_itself() {
  vdom::use_drop([] { tree_dropped = true; });
  vdom::use_effect([] {
    listeners_while_open = shell_test::listening_ports().size();
    close_own_window();
  });
  return vdom::el("p", {}, {vdom::text("closing")});
}

}  // namespace

TEST(ShellWindow, LaunchReturnsOnceItsWindowIsClosedWithTheShellGone) {
  WindowEnvironment environment;
  ASSERT_TRUE(environment.display().ok()) << environment.display().error();
  ASSERT_TRUE(shell_test::listening_ports().empty());
  // Should the page never come up, the loop still ends, and the test fails below.
  g_timeout_add_seconds(
      120,
      [](gpointer) -> gboolean {
        gave_up = true;
        close_own_window();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  vexa_desktop::config::Config config;
  config.title = "Closes itself";
  auto launched = vexa_desktop::launch::launch(vdom::component(closes_itself), config);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_FALSE(gave_up) << "the page never rendered";
  EXPECT_EQ(listeners_while_open, 1u) << "the edit server should listen while the window is open";
  EXPECT_TRUE(tree_dropped) << "the element tree should be gone with the window";
  EXPECT_TRUE(shell_test::listening_ports().empty()) << "the edit server should be gone";
}
