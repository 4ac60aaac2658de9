// The reveal in a real window under Xvfb: a window built hidden shows once its page has the
// theme class and every linked sheet, and after the time-out when a sheet never loads.
#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/desktop_context.hpp"
#include "src/ui/main_window/startup/reveal.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using std::chrono::steady_clock;

std::shared_ptr<vexa_desktop::desktop_context::DesktopService> page_window;

vdom::Node page() {
  page_window = vexa_desktop::desktop_context::use_window();
  return vdom::el("p", {vdom::attr("id", "count")}, {vdom::text("page up")});
}

// How long the window stayed hidden after the reveal started, in a page whose head is `head`
// and on which `script` ran after its first render; none when it never showed. `shown`, when
// given, then looks at the page.
std::optional<steady_clock::duration> hidden_for(const std::string& head, const std::string& script,
                                                 const std::function<void(WebKitWebView*)>& shown = {}) {
  WindowTestEnvironment environment;
  if (auto failure = environment.start_gtk()) {
    ADD_FAILURE() << *failure;
    return std::nullopt;
  }
  vexa_desktop::config::Config config;
  config.window.title = "Reveal";
  config.window.inner_size = {480, 320};
  config.window.visible = false;
  config.custom_head = head;
  auto shell = open_shell(config, vdom::component(page));
  if (!shell) return std::nullopt;
  GtkWidget* window = GTK_WIDGET(shell->window().window());
  WebKitWebView* view = shell->window().web_view();
  if (!page_shows(view, "page up", 120s)) {
    ADD_FAILURE() << "the page never rendered";
    return std::nullopt;
  }
  EXPECT_FALSE(gtk_widget_get_visible(window)) << "the window showed before its reveal";
  page_text(view, script + "; 'done'");

  const auto start = steady_clock::now();
  shell->shared->executor().spawn(ui::main_window::reveal_window_when_styled(page_window));
  if (!run_until([&] { return gtk_widget_get_visible(window); }, 30s)) return std::nullopt;
  const auto hidden = steady_clock::now() - start;
  if (shown) shown(view);
  return hidden;
}

TEST(Reveal, AStyledPageShowsItsWindowBeforeTheTimeOut) {
  const auto hidden =
      hidden_for("<style>p { color: red; }</style>", "document.body.className = 'compact dark'");
  ASSERT_TRUE(hidden) << "the window never showed";
  EXPECT_LT(*hidden, ui::main_window::REVEAL_LIMIT);
}

TEST(Reveal, ASheetThatNeverLoadsHoldsTheWindowBackForTheTimeOutOnly) {
  // A server that takes the connection and never answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
  // Linked once the page runs: a sheet in the head from the start would hold back the page's
  // scripts as well.
  const auto hidden = hidden_for("", fmt::format("document.body.className = 'dark';"
                                                 "const link = document.createElement('link');"
                                                 "link.rel = 'stylesheet';"
                                                 "link.href = 'http://127.0.0.1:{}/slow.css';"
                                                 "document.head.appendChild(link)",
                                                 ntohs(address.sin_port)));
  ::close(silent);
  ASSERT_TRUE(hidden) << "the window never showed";
  EXPECT_GE(*hidden, ui::main_window::REVEAL_LIMIT);
}

TEST(Reveal, WithoutTheThemeClassTheWindowWaitsForTheTimeOut) {
  const auto hidden = hidden_for("", "document.body.className = 'compact'");
  ASSERT_TRUE(hidden) << "the window never showed";
  EXPECT_GE(*hidden, ui::main_window::REVEAL_LIMIT);
}

// Once the window shows, ready or not, the reveal leaves nothing running in the page: its query
// has ended and no timer or animation frame is asked for on its behalf.
void expect_nothing_left_running(const std::string& body_class) {
  // Counts the timers and animation frames the page asks for from now on.
  const std::string counting =
      "window.asked = 0;"
      "for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame']) {"
      "  const original = window[name];"
      "  window[name] = (...args) => { ++window.asked; return original.apply(window, args); };"
      "}";
  const auto hidden =
      hidden_for("", fmt::format("document.body.className = '{}';", body_class) + counting, [](WebKitWebView* view) {
        page_text(view, "window.asked = 0");
        const auto later = steady_clock::now() + 500ms;
        run_until([&] { return steady_clock::now() >= later; }, 5s);
        EXPECT_EQ(page_text(view, "String(window.__msg_queues.size)"), "0") << "the reveal's query still runs";
        EXPECT_EQ(page_text(view, "String(window.asked)"), "0") << "the page still asks for timers";
      });
  ASSERT_TRUE(hidden) << "the window never showed";
}

TEST(Reveal, AStyledPageKeepsNothingRunningOnceTheWindowShows) { expect_nothing_left_running("compact dark"); }

TEST(Reveal, APageNeverStyledKeepsNothingRunningOnceTheWindowShows) { expect_nothing_left_running("compact"); }

}  // namespace
