#include "src/ui/main_window/startup/reveal.hpp"

#include <gtk/gtk.h>

#include <string_view>

#include "shell/document.hpp"
#include "vdom/async.hpp"

namespace ui::main_window {

namespace {

// Polls every 16 ms; the query stays open until the page is ready, since its end would close
// the channel the wait listens on.
constexpr std::string_view READY_SCRIPT = R"(
const ready = () => /\b(dark|light)\b/.test(document.body.className) &&
  Array.from(document.querySelectorAll("link[rel=stylesheet]")).every((link) => link.sheet);
await new Promise((resolve) => {
  const poll = () => {
    if (ready()) {
      vexa.send(true);
      resolve();
    } else {
      setTimeout(poll, 16);
    }
  };
  poll();
});
)";

void show(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  const bool minimised = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
  if (!minimised && gtk_widget_get_visible(GTK_WIDGET(window))) gtk_window_present(window);
}

}  // namespace

vdom::Task<void> reveal_window_when_styled(
    std::shared_ptr<vexa_desktop::desktop_context::DesktopService> window) {
  vexa_desktop::document::DesktopDocument document(window);
  auto evaluator = document.eval(std::string(READY_SCRIPT));
  // What ends the wait is not looked at: a page that never gets ready is shown all the same.
  co_await vdom::race(evaluator->recv(), vdom::sleep_task(REVEAL_LIMIT));
  if (window->window) show(window->window);
}

}  // namespace ui::main_window
