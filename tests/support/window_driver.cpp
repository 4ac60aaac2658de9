/*
 * Drives a WebKitGTK view from the thread that turns the GTK main loop. Page calls and snapshots
 * are asynchronous: each is started, then run_until turns the default main context, in which the
 * callback fills a record it shares with the waiter. Pointer and key events are built by hand and
 * go straight into GTK's dispatcher, so nothing waits for the page to act on them. The test
 * environment has to exist and start_gtk has to succeed before a shell is opened.
 */
#include "tests/support/window_driver.hpp"

#include <cairo.h>

#include <memory>

#include <gtest/gtest.h>

namespace shell_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Turns the main loop until `done` holds; false after `limit`.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The tick does nothing but wake the blocking iteration below every 20 ms; without it an idle
  // loop would sleep on, and neither `done` nor the deadline would be looked at again.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = false;
  while (!(reached = done()) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return reached;
}

namespace {

// What a page call answers, as text; none when it failed or did not come in time. `start`
// begins the call with the callback and its data, `finish` takes its value.
using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);
template <Finish finish, class Start>
std::optional<std::string> answer_of(Start start) {
  struct Answer {
    bool done = false;
    std::optional<std::string> text;
  };
  // The answer may come after this call gave up waiting: the callback shares the record.
  auto answer = std::make_shared<Answer>();
  start(
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap-made pointer passed as `data`, so the callback's share ends here;
        // the record goes when the later of waiter and callback lets go of it.
        const std::unique_ptr<std::shared_ptr<Answer>> held(static_cast<std::shared_ptr<Answer>*>(data));
        Answer& answer = **held;
        // Set even when `finish` fails, so a script that throws ends the wait at once with no text
        // instead of after 30 s.
        answer.done = true;
        if (JSCValue* value = finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          char* text = jsc_value_to_string(value);
          answer.text = text;
          g_free(text);
          g_object_unref(value);
        }
      },
      new std::shared_ptr<Answer>(answer));
  run_until([&] { return answer->done; }, 30s);
  return answer->text;
}

}  // namespace

// The value becomes text by JavaScript's rules: `1 + 2` answers "3", and an undefined value
// answers "undefined", not none.
std::optional<std::string> page_text(WebKitWebView* view, const std::string& script) {
  return answer_of<webkit_web_view_evaluate_javascript_finish>([&](GAsyncReadyCallback done, gpointer data) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, done, data);
  });
}

// WebKit wraps `body` in a function, so it needs a `return` to answer anything but "undefined"; a
// rejected promise makes the finish fail and gives none.
std::optional<std::string> page_awaited(WebKitWebView* view, const std::string& body) {
  return answer_of<webkit_web_view_call_async_javascript_function_finish>(
      [&](GAsyncReadyCallback done, gpointer data) {
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       done, data);
      });
}

bool page_shows(WebKitWebView* view, const std::string& text, std::chrono::seconds limit) {
  // Each check is a page call that turns the loop itself for up to 30 s, so a page that does not
  // answer can hold this past `limit`. A missing element reads as "".
  return run_until(
      [&] {
        auto shown = page_text(view, "(document.getElementById('count') || {}).textContent || ''");
        return shown == text;
      },
      limit);
}

// One real pointer event, as GTK would deliver it from the X server, at a point of the view.
void pointer_event(WebKitWebView* view, GdkEventType type, double x, double y, guint button, guint state) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  int ox = 0, oy = 0;
  // Events carry the point twice, in the view's window and on the screen: with the origin at (100,
  // 50), the point (30, 10) has the root position (130, 60).
  gdk_window_get_origin(window, &ox, &oy);
  GdkEvent* e = gdk_event_new(type);
  if (type == GDK_MOTION_NOTIFY) {
    // The event owns a reference to its window, which gdk_event_free drops; without this extra
    // one, each event would take a reference away from the view's window.
    e->motion.window = GDK_WINDOW(g_object_ref(window));
    e->motion.time = GDK_CURRENT_TIME;
    e->motion.x = x;
    e->motion.y = y;
    e->motion.x_root = ox + x;
    e->motion.y_root = oy + y;
    e->motion.state = state;
  } else if (type == GDK_LEAVE_NOTIFY) {
    e->crossing.window = GDK_WINDOW(g_object_ref(window));
    e->crossing.time = GDK_CURRENT_TIME;
    e->crossing.x = x;
    e->crossing.y = y;
    e->crossing.x_root = ox + x;
    e->crossing.y_root = oy + y;
    e->crossing.mode = GDK_CROSSING_NORMAL;
    e->crossing.detail = GDK_NOTIFY_NONLINEAR;
  } else if (type == GDK_SCROLL) {
    e->scroll.window = GDK_WINDOW(g_object_ref(window));
    e->scroll.time = GDK_CURRENT_TIME;
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.x_root = ox + x;
    e->scroll.y_root = oy + y;
    e->scroll.direction = GDK_SCROLL_DOWN;
  } else {
    e->button.window = GDK_WINDOW(g_object_ref(window));
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.x_root = ox + x;
    e->button.y_root = oy + y;
    e->button.button = button;
    e->button.state = state;
  }
  gdk_event_set_device(e, device);
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// A real pointer click, as GTK would deliver it from the X server, at a point of the view.
void click_at(WebKitWebView* view, double x, double y) {
  pointer_event(view, GDK_MOTION_NOTIFY, x, y);
  pointer_event(view, GDK_BUTTON_PRESS, x, y, 1, 0);
  // `state` tells what was held just before the event, hence no button in the press and button 1
  // in the release.
  pointer_event(view, GDK_BUTTON_RELEASE, x, y, 1, GDK_BUTTON1_MASK);
}

// False when the snapshot fails, the file cannot be written or 60 s pass. After a timeout the
// callback may still write the file in a later turn of the loop, so the record holds its own copy
// of the path.
bool write_snapshot(WebKitWebView* view, const fs::path& png) {
  struct Shot {
    bool done = false;
    bool written = false;
    std::string path;
  };
  // The answer may come after this call gave up waiting: the callback shares the record.
  auto shot = std::make_shared<Shot>();
  shot->path = png.string();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<std::shared_ptr<Shot>> held(static_cast<std::shared_ptr<Shot>*>(data));
        Shot& shot = **held;
        shot.done = true;
        if (cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          shot.written = cairo_surface_write_to_png(surface, shot.path.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
      },
      new std::shared_ptr<Shot>(shot));
  run_until([&] { return shot->done; }, 60s);
  return shot->written;
}

void press_key(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Both cases of a letter sit on one key, so GDK_KEY_S and GDK_KEY_s look up the same keycode,
  // while the event keeps `keyval` as given. A symbol on no key gets keycode 0.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), gdk_keyval_to_lower(keyval), &keys,
                                    &count);
  guint16 keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// `base_` is made in the body, not in an initializer list, because the capture has to come first.
WindowTestEnvironment::WindowTestEnvironment() {
  test_support::capture("shell-window-test").take();  // before the folders below are set
  base_ = std::make_unique<test_support::WindowEnvironment>();
}

std::optional<std::string> WindowTestEnvironment::start_gtk() {
  if (!base_->display().ok()) return base_->display().error();
  if (!gtk_init_check(nullptr, nullptr)) return "GTK could not open the display " + base_->display().name();
  return std::nullopt;
}

std::vector<test_support::LogEvent> WindowTestEnvironment::errors() {
  std::vector<test_support::LogEvent> found;
  for (auto& event : test_support::capture("shell-window-test").take())
    if (event.level == spdlog::level::err) found.push_back(event);
  return found;
}

std::unique_ptr<OpenShell> open_shell(vexa_desktop::config::Config config, vdom::Node root) {
  auto shell = std::make_unique<OpenShell>();
  auto shared = vexa_desktop::SharedContext::start();
  if (!shared) {
    ADD_FAILURE() << shared.error();
    return nullptr;
  }
  shell->shared = *shared;
  // The callback holds a plain pointer to the shell, which stays valid when the unique_ptr is
  // moved, as the shell itself stays in place on the heap.
  shell->app = std::make_unique<vexa_desktop::app::App>(std::move(root), std::move(config), shell->shared,
                                                        [raw = shell.get()] { raw->exited = true; });
  // This event opens the first window, which window() looks up as 1, so it comes before the shell
  // is handed out.
  shell->app->dispatch(vexa_desktop::LoopStarted{});
  return shell;
}

}  // namespace shell_test
