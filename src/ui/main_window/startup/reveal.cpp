#include "src/ui/main_window/startup/reveal.hpp"

#include <gtk/gtk.h>

#include <string_view>

#include "shell/document.hpp"
#include "vdom/async.hpp"

namespace ui::main_window {

namespace {

// Tests readiness again only when it can have changed: the body's class, a sheet link added,
// changed or removed in the head, or a sheet loaded or failed anywhere (load and error do not
// bubble, but the document sees them while capturing). Nothing runs on a timer. The script ends
// once ready, or when the native side stops waiting and says so, so a page that never gets
// ready keeps no watcher after the window shows; its end closes the channel.
constexpr std::string_view READY_SCRIPT = R"(
const ready = () => /\b(dark|light)\b/.test(document.body.className) &&
  Array.from(document.querySelectorAll("link[rel=stylesheet]")).every((link) => link.sheet);
await new Promise((resolve) => {
  const observer = new MutationObserver(() => test());
  const end = () => {
    observer.disconnect();
    document.removeEventListener("load", test, true);
    document.removeEventListener("error", test, true);
    resolve();
  };
  function test() {
    if (!ready()) return;
    vexa.send(true);
    end();
  }
  observer.observe(document.body, {attributes: true, attributeFilter: ["class"]});
  observer.observe(document.head, {childList: true, subtree: true, attributes: true, attributeFilter: ["rel", "href"]});
  document.addEventListener("load", test, true);
  document.addEventListener("error", test, true);
  vexa.recv().then(end);
  test();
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
  // A script still watching stops; one that ended has nobody to hear this.
  (void)evaluator->send(true);
  if (window->window) show(window->window);
}

}  // namespace ui::main_window
