#pragma once
// Driving a shell window in a test: the main loop turned until something holds, scripts
// evaluated in the page, real GDK pointer and key events, a window opened by the loop's own
// start, and the errors logged meanwhile.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/display.hpp"

namespace shell_test {

// Turns the main loop until `done` holds; false after `limit`.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit);

// The page's answer to a script, as text; none when it failed or did not come in time.
std::optional<std::string> page_text(WebKitWebView* view, const std::string& script);

// The page's answer to the body of an async function, as text, once what it returns has
// settled; none when it failed or did not come in time.
std::optional<std::string> page_awaited(WebKitWebView* view, const std::string& body);

// Whether the page's element "count" comes to show `text`.
bool page_shows(WebKitWebView* view, const std::string& text, std::chrono::seconds limit);

// One real pointer event, as GTK would deliver it from the X server, at a point of the view:
// a motion (with the buttons held in `state`), a press or release of `button`, the pointer
// leaving the view, or a scroll down.
void pointer_event(WebKitWebView* view, GdkEventType type, double x, double y, guint button = 1,
                   guint state = 0);

// A real pointer click, as GTK would deliver it from the X server, at a point of the view.
void click_at(WebKitWebView* view, double x, double y);

// A real key press and release on the window, e.g. GDK_KEY_s with GDK_CONTROL_MASK.
void press_key(GtkWindow* window, guint keyval, GdkModifierType modifiers);

bool write_snapshot(WebKitWebView* view, const std::filesystem::path& png);

// Everything a window test needs before GTK starts, and the error events logged meanwhile.
class WindowTestEnvironment {
 public:
  WindowTestEnvironment();
  test_support::WindowEnvironment& base() { return *base_; }
  // GTK on the private display; the reason when it failed.
  std::optional<std::string> start_gtk();
  // The error events logged since the last call.
  std::vector<test_support::LogEvent> errors();

 private:
  std::unique_ptr<test_support::WindowEnvironment> base_;
};

// A shell whose loop has started, with its first window.
struct OpenShell {
  std::shared_ptr<vexa_desktop::SharedContext> shared;
  std::unique_ptr<vexa_desktop::app::App> app;
  bool exited = false;  // the loop was told to end

  vexa_desktop::webview::WebviewInstance& window() { return *app->window(1); }
};
std::unique_ptr<OpenShell> open_shell(vexa_desktop::config::Config config, vdom::Node root);

}  // namespace shell_test
