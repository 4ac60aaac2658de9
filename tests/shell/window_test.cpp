// The shell in a real window: GTK 3 and WebKitGTK under a private Xvfb display. A counter
// component is rendered through the edit channel; a click travels back as the page's
// synchronous "/__events" request, the listener changes a signal, and the page shows it.
// Listeners that throw are logged and the window goes on; launch returns once its window
// is closed, with the shell gone.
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

#include "shell/desktop_context.hpp"
#include "shell/launch.hpp"
#include "tests/shell/listener.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/support/config_folder.hpp"
#include "vdom/executor.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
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

}  // namespace

TEST(ShellWindow, CounterRendersAndAClickComesBackThroughTheSynchronousEventRoute) {
  WindowTestEnvironment environment;
  const fs::path& temp = environment.base().temp();
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;

  vexa_desktop::config::Config config;
  config.window.title = "Counter";
  config.window.inner_size = {480, 320};
  auto shell = open_shell(config, vdom::component(counter));
  ASSERT_TRUE(shell);
  auto& window = shell->window();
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
  std::uint16_t old_port = shell->shared->edit_server()->location_copy().port;
  ASSERT_TRUE(shell_test::break_listener(old_port));
  ASSERT_TRUE(run_until([&] { return shell->shared->edit_server()->location_copy().port != old_port; }, 30s))
      << "the edit server did not move";
  ASSERT_TRUE(run_until(
      [&] {
        return page_text(view, "window.interpreter.ws && window.interpreter.ws.url.includes(':" +
                                   std::to_string(shell->shared->edit_server()->location_copy().port) +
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
  WindowTestEnvironment environment;
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;
  vexa_desktop::config::Config config;
  config.window.title = "Thrower";
  config.window.inner_size = {480, 320};
  auto shell = open_shell(config, vdom::component(thrower));
  ASSERT_TRUE(shell);
  WebKitWebView* view = shell->window().web_view();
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

// Closes its window once its first render has reached the page. Its close handler holds the
// window's own service, as a component's handler may.
vdom::Node closes_itself() {
  vdom::use_drop([] { tree_dropped = true; });
  auto service = vexa_desktop::desktop_context::use_window();
  vdom::use_hook<bool>([&] {
    service->close_handler = [service] { return service->window != nullptr; };
    return true;
  });
  vdom::use_effect([] {
    listeners_while_open = shell_test::listening_ports().size();
    close_own_window();
  });
  return vdom::el("p", {}, {vdom::text("closing")});
}

}  // namespace

TEST(ShellWindow, LaunchReturnsOnceItsWindowIsClosedWithTheShellGone) {
  WindowTestEnvironment environment;
  ASSERT_TRUE(environment.base().display().ok()) << environment.base().display().error();
  test_support::SessionBus bus;  // the application's name must not meet another test's
  ASSERT_TRUE(bus.ok()) << bus.error();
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
  config.window.title = "Closes itself";
  auto launched = vexa_desktop::launch::launch_virtual_dom(vdom::component(closes_itself), config);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(*launched, 0);
  EXPECT_FALSE(gave_up) << "the page never rendered";
  EXPECT_EQ(listeners_while_open, 1u) << "the edit server should listen while the window is open";
  EXPECT_TRUE(tree_dropped) << "the element tree should be gone with the window";
  EXPECT_TRUE(shell_test::listening_ports().empty()) << "the edit server should be gone";
}
