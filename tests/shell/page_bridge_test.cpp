// The road between components and their page in a real window (WebKitGTK under Xvfb): scripts
// evaluated as queries that talk both ways, element measurements, and a page whose web content
// dies and comes back with the tree's state.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/desktop_context.hpp"
#include "shell/element.hpp"
#include "shell/navigation.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/support/config_folder.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using nlohmann::json;
using JsonAnswer = std::expected<json, std::string>;
using RectAnswer = std::expected<vdom::Rect, std::string>;
using VoidAnswer = std::expected<void, std::string>;

// What the component hands the test.
struct Probe {
  // Replaced each time the box is mounted, so a test that kept the earlier pointer can tell when a
  // new page has its own element.
  std::shared_ptr<vdom::MountedElement> element;
  std::shared_ptr<vdom::Document> document;
  std::uint32_t generation = 0;
  // Empty until the first render, so that generation 0 counts as not yet installed too.
  std::optional<std::uint32_t> installed_for;
};
// A global, because the component is a plain function without arguments; open_bridge resets it for
// each test.
Probe probe;

vdom::Node bridge() {
  // The count lives in the tree and not in the page, which is why it outlasts a web process that
  // dies.
  auto count = vdom::use_signal(0);
  std::uint32_t generation = vexa_desktop::desktop_context::use_page_generation();
  probe.generation = generation;
  probe.document = vdom::use_hook<std::shared_ptr<vdom::Document>>([] { return vdom::document(); });
  // A page script of this component: each new page needs it again.
  if (probe.installed_for != generation) {
    // Noted before the script is sent, so later renders for the same page, such as one after a
    // click, do not install it again.
    probe.installed_for = generation;
    probe.document->eval(fmt::format("window.installedFor = {};", generation));
  }
  // Absolute positions keep fonts and text flow out of the measurements: left 10, top 20, 300 by
  // 40 is the rectangle the tests expect to the pixel.
  return vdom::el(
      "div", {vdom::attr("style", "font: 24px sans-serif")},
      {vdom::el("button",
                {vdom::attr("id", "add"), vdom::attr("style", "position: absolute; left: 10px; top: 100px"),
                 vdom::on("click", [count](vdom::Event&) { count.set(count.peek() + 1); })},
                {vdom::text("Add one")}),
       vdom::el("p", {vdom::attr("id", "count"), vdom::attr("style", "position: absolute; top: 150px")},
                {vdom::text(fmt::format("Count: {}", count()))}),
       vdom::el("div",
                {vdom::attr("id", "box"),
                 vdom::attr("style", "position: absolute; left: 10px; top: 20px; width: 300px; height: 40px"),
                 vdom::on("mounted", [](vdom::Event& e) { probe.element = e.mounted(); })},
                {})});
}

// Runs `task` on the window's executor and turns the loop until it ends.
template <class T>
std::optional<T> await(OpenShell& shell, vdom::Task<T> task) {
  // Shared with the coroutine, because the wait below may give up while the task still runs; its
  // late result then lands in memory that is still alive.
  auto out = std::make_shared<std::optional<T>>();
  // The task and the slot are parameters, not captures: parameters move into the coroutine's
  // frame, while captures would die with this temporary lambda at the end of the statement.
  shell.shared->executor().spawn(
      [](vdom::Task<T> t, std::shared_ptr<std::optional<T>> out) -> vdom::Task<void> { *out = co_await t; }(
                                                                     std::move(task), out));
  run_until([&] { return out->has_value(); }, 60s);
  // Empty when the minute ran out. An empty optional equals no value, so comparing the answer with
  // an expected one also fails on a timeout.
  return *out;
}

// Members are destroyed in reverse order, so the shell goes before the environment its window runs
// in.
struct Opened {
  WindowTestEnvironment environment;
  std::unique_ptr<OpenShell> shell;
};

// Gives null when a step fails, so callers assert on the result before they use the shell.
std::unique_ptr<Opened> open_bridge() {
  // Must come before the window opens: an element left by an earlier test would satisfy the wait
  // for the mounted event at once.
  probe = Probe{};
  auto opened = std::make_unique<Opened>();
  if (auto failure = opened->environment.start_gtk()) {
    ADD_FAILURE() << *failure;
    return nullptr;
  }
  vexa_desktop::config::Config config;
  config.window.title = "Bridge";
  config.window.inner_size = {480, 320};
  opened->shell = open_shell(config, vdom::component(bridge));
  if (!opened->shell) return nullptr;
  if (!page_shows(opened->shell->window().web_view(), "Count: 0", 120s)) {
    ADD_FAILURE() << "the page never showed the first render";
    return nullptr;
  }
  // The text can be on screen before the mounted event has travelled back to the component, so it
  // gets a wait of its own.
  if (!run_until([] { return probe.element != nullptr; }, 60s)) {
    ADD_FAILURE() << "the box was never mounted";
    return nullptr;
  }
  return opened;
}

// Asks the page where the button is and clicks there as a user would. A button at left 10, top 100
// that is 80 wide and 30 high answers "50 115". A failed assertion leaves this helper, not the
// calling test.
void click_add(WebKitWebView* view) {
  auto centre = page_text(view,
                          "(() => { const r = document.getElementById('add').getBoundingClientRect();"
                          " return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2); })()");
  ASSERT_TRUE(centre);
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(centre->c_str(), "%lf %lf", &x, &y), 2);
  click_at(view, x, y);
}

// The web content processes this process started.
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // Entries that are no process, and processes that end during the walk, give no line here and
    // are skipped.
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name stands in parentheses and may itself hold spaces or parentheses, hence the first
    // opening and the last closing one. From "812 (WebKitWebProces) S 640" come the name, state S
    // and parent 640.
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    int parent = 0;
    char state = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    // Linux cuts process names to 15 characters, so the last "s" of WebKitWebProcess is missing.
    // The self links in /proc describe this process, which is not its own parent, so only numeric
    // folder names reach the conversion.
    if (parent == getpid() && name.starts_with("WebKitWebProces"))
      found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

// Compares only the start of the message, so endings that vary from run to run do not matter.
bool logged(const std::vector<test_support::LogEvent>& events, spdlog::level::level_enum level,
            const std::string& start) {
  for (const auto& e : events)
    if (e.level == level && e.module == "Korvane::vexa_desktop::webview" && e.message.starts_with(start))
      return true;
  return false;
}

}  // namespace

TEST(PageBridge, ScriptsTalkBothWaysAndElementsMeasureExactly) {
  auto opened = open_bridge();
  ASSERT_TRUE(opened);
  OpenShell& shell = *opened->shell;

  // Texts that break hand-written escaping: quotes, backslashes, line breaks, U+2028, U+2029 and
  // a NUL before a digit.
  const std::string tricky = std::string("He said \"hi\"\\\nnext\r\tline\xE2\x80\xA8 and\xE2\x80\xA9 end ") +
                             std::string(1, '\0') + "1";
  const json value = {{"text", tricky}, {"n", 1.5}, {"list", {1, "two", nullptr}}};
  // The script takes one value, sends two and returns one, so the test reads twice and then joins.
  // The doubled backslashes leave the escapes for JavaScript to decode.
  auto echo = probe.document->eval(
      "const v = await vexa.recv(); vexa.send(v); vexa.send(\"a\\u2028b\\n'c'\"); return v;");
  ASSERT_TRUE(echo->send(value));
  EXPECT_EQ(await(shell, echo->recv()), value);
  // The literal is split because a hex escape takes every hex digit that follows: the "b" would
  // become part of the last byte.
  EXPECT_EQ(await(shell, echo->recv()), json("a\xE2\x80\xA8"
                                             "b\n'c'"));
  EXPECT_EQ(await(shell, echo->join()), value);
  // The script has ended and the page let go of its channel: a send now fails, so its owner
  // knows to start the script again.
  EXPECT_TRUE(run_until([&] { return !echo->send(1).has_value(); }, 30s));
  // Receiving from an ended script gives an error at once instead of waiting for a message that
  // cannot come.
  EXPECT_EQ(await(shell, echo->recv()),
            std::unexpected(std::string("Error receiving query result: Receive channel closed")));

  // Values sent at once, large and small, reach the script in the order they were sent.
  auto collect = probe.document->eval(
      "const got = []; for (;;) { const v = await vexa.recv(); if (v === null) return got; got.push(v); }");
  // Every third value, from 0 to 18, is a 60 KiB string of one letter ('a' for 0, 'd' for 3) and
  // the rest are small numbers. A small value that overtook a large one would change the collected
  // order.
  json sent = json::array();
  for (int i = 0; i < 20; ++i) sent.push_back(i % 3 == 0 ? json(std::string(60 * 1024, char('a' + i))) : json(i));
  for (const json& v : sent) ASSERT_TRUE(collect->send(v));
  // Null ends the script's loop and is not collected, so the returned list equals what was sent
  // before it.
  ASSERT_TRUE(collect->send(nullptr));
  EXPECT_EQ(await(shell, collect->join()), sent);

  // An expected value must match exactly; an expected error is only the start of the message,
  // since the engine words the rest.
  struct Case {
    const char* script;
    std::expected<json, std::string> result;
  };
  // A script without a return gives null. A script that does not parse and one that throws after
  // an await report different errors.
  const std::vector<Case> cases = {
      {"return 5;", json(5)},
      {"", json(nullptr)},
      {"return \"back\\\\slash \\\"quoted\\\"\";", json("back\\slash \"quoted\"")},
      {"return ;;; {", std::unexpected("Error receiving query result: \"Invalid JS: SyntaxError")},
      {"await null; throw new Error('late');",
       std::unexpected("Error receiving query result: \"Error running JS: Error: late\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto result = await(shell, probe.document->eval(c.script)->join());
    // Two layers: the optional is empty on a timeout, and the expected inside it holds the
    // script's value or error.
    ASSERT_TRUE(result);
    if (c.result) {
      EXPECT_EQ(*result, c.result);
    } else {
      ASSERT_FALSE(*result);
      EXPECT_TRUE(result->error().starts_with(c.result.error())) << result->error();
    }
  }

  // The positioned box's rectangle, exactly.
  EXPECT_EQ(await(shell, probe.element->get_client_rect()), (vdom::Rect{10, 20, 300, 40}));
  EXPECT_EQ(await(shell, probe.element->set_focus(false)), VoidAnswer{});
  EXPECT_EQ(await(shell, probe.element->get_scroll_offset()), (vdom::Vector2{0, 0}));
  EXPECT_FALSE(*await(shell, probe.element->scroll({NAN, 0}, vdom::ScrollBehavior::Smooth)));
  EXPECT_TRUE(*await(shell, probe.element->scroll({0, 120}, vdom::ScrollBehavior::Smooth)));

  // The head and the title.
  probe.document->create_head_element("meta", {{"name", "quote\"d"}, {"content", "line\nbreak"}},
                                      std::nullopt);
  probe.document->create_head_element("style", {}, "p { color: rgb(1, 2, 3); }");
  WebKitWebView* view = shell.window().web_view();
  // Polled until the new head elements take effect. One answer proves both: the attribute kept its
  // quote and line break, and the style rule reached the paragraph.
  EXPECT_TRUE(run_until(
      [&] {
        return page_text(view,
                         "(() => { const m = [...document.head.querySelectorAll('meta')].find("
                         "(m) => m.getAttribute('name') === 'quote\"d');"
                         " return m ? JSON.stringify([m.getAttribute('content'), "
                         "getComputedStyle(document.getElementById('count')).color]) : ''; })()") ==
               R"x(["line\nbreak","rgb(1, 2, 3)"])x";
      },
      30s));
  probe.document->set_title("Renamed");
  EXPECT_STREQ(gtk_window_get_title(shell.window().window()), "Renamed");

  // An element the page does not have.
  vexa_desktop::element::DesktopElement missing(999999, shell.window().desktop());
  EXPECT_EQ(await(shell, missing.get_client_rect()),
            RectAnswer(std::unexpected("Failed to query the element")));
  EXPECT_EQ(await(shell, missing.set_focus(true)),
            VoidAnswer(std::unexpected("Failed to query the element")));
  // This query fails while its answer is read, not with the fixed text of the two above, so only
  // the prefix is compared.
  auto offset = await(shell, missing.get_scroll_offset());
  ASSERT_TRUE(offset);
  ASSERT_FALSE(*offset);
  EXPECT_TRUE(offset->error().starts_with("Error deserializing query result: ")) << offset->error();

  // Once the window is gone, asking ends with an error, never an abort.
  auto element = probe.element;
  auto document = probe.document;
  // Weak, so that the test does not itself keep the service alive; its expiry shows that the
  // window has really gone.
  std::weak_ptr<vexa_desktop::desktop_context::DesktopService> desktop = shell.window().desktop();
  shell.app->force_close_window(1);
  ASSERT_TRUE(run_until([&] { return desktop.expired(); }, 30s));  // on the loop's next turn
  EXPECT_EQ(await(shell, element->get_client_rect()),
            RectAnswer(std::unexpected("Query has already been resolved")));
  EXPECT_EQ(await(shell, document->eval("return 1;")->join()),
            JsonAnswer(std::unexpected("Query has already been resolved")));
  document->set_title("gone");  // nothing to set; nothing happens
}

// Kills the page four times. The first three deaths bring generations 1, 2 and 3, and the fourth
// must fall within a minute of the first to be refused.
TEST(PageBridge, AKilledPageComesBackWithTheTreesState) {
  auto opened = open_bridge();
  ASSERT_TRUE(opened);
  OpenShell& shell = *opened->shell;
  auto& window = shell.window();
  WebKitWebView* view = window.web_view();
  // Empties the log of what opening the window wrote, so the checks below see this recovery alone.
  test_support::capture("shell-window-test").take();

  for (int i = 1; i <= 5; ++i) {
    click_add(view);
    ASSERT_TRUE(page_shows(view, fmt::format("Count: {}", i), 60s)) << "click " << i;
  }
  EXPECT_EQ(page_text(view, "String(window.installedFor)"), "0");
  const std::uint32_t first_id = window.edits().webview_id();

  // A query the dead page will never answer.
  auto pending = probe.document->eval("await new Promise(() => {});");
  auto element = probe.element;

  webkit_web_view_terminate_web_process(view);
  // A component built anew would show "Count: 0"; 5 proves that the old tree was drawn into the
  // new page.
  ASSERT_TRUE(page_shows(view, "Count: 5", 60s)) << "the page did not come back with the count";
  EXPECT_EQ(probe.generation, 1u);
  EXPECT_NE(window.edits().webview_id(), first_id) << "the new page needs a new edit channel id";
  {
    auto& registry = shell.shared->edit_server()->connections;
    // The edit server's thread uses the registry too, so it is read under its lock, which is
    // released before the loop turns again.
    std::lock_guard lock(registry.mutex);
    EXPECT_FALSE(registry.entries.contains(first_id)) << "the dead page's registration stayed";
  }
  EXPECT_EQ(await(shell, pending->join()),
            JsonAnswer(std::unexpected("Error receiving query result: oneshot canceled")));
  EXPECT_TRUE(run_until([&] { return page_text(view, "String(window.installedFor)") == "1"; }, 30s))
      << "the component's page script was not installed again";
  auto events = test_support::capture("shell-window-test").take();
  EXPECT_TRUE(
      logged(events, spdlog::level::info, "webview recovery: 'Bridge' web content process died, reloading"));
  EXPECT_TRUE(logged(events, spdlog::level::info, "webview recovery: 'Bridge' re-attached "));

  click_add(view);
  EXPECT_TRUE(page_shows(view, "Count: 6", 60s)) << "a click after the recovery";
  // Elements mounted anew answer for the new page.
  ASSERT_TRUE(run_until([&] { return probe.element && probe.element != element; }, 30s));
  EXPECT_EQ(await(shell, probe.element->get_client_rect()), (vdom::Rect{10, 20, 300, 40}));

  // The web process killed from outside.
  auto processes = web_processes();
  // With an empty list nothing would be killed, and the test would fail a minute later with a
  // misleading message.
  ASSERT_FALSE(processes.empty()) << "no web content process found among this process's children";
  for (pid_t pid : processes) kill(pid, SIGKILL);
  ASSERT_TRUE(run_until([] { return probe.generation == 2; }, 60s)) << "no second recovery";
  EXPECT_TRUE(page_shows(view, "Count: 6", 60s));
  click_add(view);
  EXPECT_TRUE(page_shows(view, "Count: 7", 60s));

  // A third death within the minute is recovered; a fourth is not: the page would keep dying.
  webkit_web_view_terminate_web_process(view);
  ASSERT_TRUE(run_until([] { return probe.generation == 3; }, 60s));
  EXPECT_TRUE(page_shows(view, "Count: 7", 60s));
  // The third recovery logged its own reload line, which would spoil the last check of this test.
  test_support::capture("shell-window-test").take();
  events.clear();
  webkit_web_view_terminate_web_process(view);
  ASSERT_TRUE(run_until(
      [&] {
        // Taking the events empties the capture, so each poll adds to the list; otherwise the
        // final check would miss lines from earlier polls.
        for (const auto& e : test_support::capture("shell-window-test").take()) events.push_back(e);
        return logged(events, spdlog::level::err,
                      "webview recovery: 'Bridge' web content died 4 times within a minute");
      },
      60s));
  EXPECT_FALSE(
      logged(events, spdlog::level::info, "webview recovery: 'Bridge' web content process died, reloading"));
}

TEST(PageBridge, ThePageNeverLeavesItsOwnPageAndOnlyWebLinksOpen) {
  std::vector<std::string> launched;
  // Set before the window opens, so that links are recorded here and no browser starts.
  vexa_desktop::webview::set_browser_launcher(
      [&](const std::string& url) -> std::expected<void, std::string> {
        launched.push_back(url);
        return {};
      });
  auto opened = open_bridge();
  ASSERT_TRUE(opened);
  WebKitWebView* view = opened->shell->window().web_view();
  page_text(view, "location.href = 'file:///etc/hostname'; ''");
  // The allowed links surround the refused ones, and the exact comparison below would show a
  // refused link that was launched as well as a wrong order.
  page_text(view,
            "for (const href of ['https://example.com/a', 'javascript:alert(1)', 'file:///etc/passwd',"
            " 'mailto:a@example.com', 'http://example.com/b'])"
            " window.ipc.postMessage(JSON.stringify({method: 'browser_open', params: {href}})); ''");
  EXPECT_TRUE(run_until([&] { return launched.size() >= 3; }, 30s));
  EXPECT_EQ(launched, (std::vector<std::string>{"https://example.com/a", "mailto:a@example.com",
                                                "http://example.com/b"}));
  EXPECT_EQ(page_text(view, "location.href"), "vexa://index.html/");
  EXPECT_TRUE(page_shows(view, "Count: 0", 10s));
  // The launcher holds a reference to the local list, so it must be gone before the test returns.
  vexa_desktop::webview::set_browser_launcher(nullptr);
}
