// A real `korvane` window under Xvfb with its own session bus, in a network namespace of the
// test's own, starting its engine on the virtual audio host, driven from outside as a user
// would: the window found by its title, real keys and clicks through XTest, and the close
// request a window manager sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/proto/mtime.hpp"
#include "src/proto/version.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/display.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"

// Last: Xlib's macros would otherwise rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using engine::supervisor::Child;
using test_engine::Client;

const std::string TITLE = "Korvane - Untitled";
const std::string QUESTION = "quit: asking whether the engine keeps running";

// The page's coordinates of the Quit dialog's "Leave Running" button from the page's centre, at
// the default interface size (the dialog is centred; its face ships with the window).
constexpr int LEAVE_RUNNING_DX = 22;
constexpr int LEAVE_RUNNING_DY = 33;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The engine's pid from its Hello; none when nothing answers.
std::optional<long> engine_pid(std::chrono::milliseconds limit = 20s) {
  auto client = Client::connect(limit);
  if (!client) return std::nullopt;
  const auto hello = client->line();
  if (!hello) return std::nullopt;
  const auto at = hello->find("pid:");
  if (at == std::string::npos) return std::nullopt;
  return std::stol(hello->substr(at + 4));
}

bool port_refuses() { return !engine::client::connect_loopback(engine::client::PORT, 200ms); }

// The X side of the test: the window found by its title, and what a user does to it.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The mapped top-level window titled `title`, once one shows within `limit`; 0 when none did.
  Window find(const std::string& title, std::chrono::milliseconds limit = 30s) {
    Window found = 0;
    test_support::eventually(
        [&] {
          Window root, parent;
          Window* children = nullptr;
          unsigned count = 0;
          if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return false;
          for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            char* name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
                XFetchName(display_, children[i], &name) && name && title == name)
              found = children[i];
            if (name) XFree(name);
          }
          if (children) XFree(children);
          return found != 0;
        },
        limit);
    return found;
  }

  // What the window manager sends when the user closes the window.
  void request_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XSync(display_, False);
  }

  void key(Window w, const char* keysym) {
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

  // A click at a point of the page, which fills the window below its menu bar.
  void click_page(Window w, int page_x, int page_y, int page_height) {
    XWindowAttributes a;
    XGetWindowAttributes(display_, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x + page_x, y + (a.height - page_height) + page_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  bool mapped(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

 private:
  Display* display_;
};

class WindowProcess : public testing::Test {
 protected:
  void SetUp() override {
    // First, while the test is single-threaded.
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    ::setenv("XDG_RUNTIME_DIR", config.path.c_str(), 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GTK_A11Y", "none", 1);  // no accessibility bus left behind by the session
    ::unsetenv("WAYLAND_DISPLAY");
    display.emplace();
    ASSERT_TRUE(display->ok()) << display->error();
    bus.emplace();
    ASSERT_TRUE(bus->ok()) << bus->error();
    desktop.emplace();
    ASSERT_TRUE(desktop->ok());
  }
  void TearDown() override {
    for (auto* w : {&window, &second})
      if (*w && w->value().kill()) test_engine::ended(w->value());
    if (auto left = Client::connect(500ms); left && left->write("Shutdown\n"))
      while (left->line(10s)) {}
  }

  Child& open_window(std::optional<Child>& slot) {
    slot.emplace(test_engine::start(config.path, {}));
    return *slot;
  }

  // Waits for the `n`th quit question of this test to be asked.
  bool asked(std::size_t n) {
    return test_support::eventually(
        [&] {
          const std::string log = window_log();
          std::size_t count = 0;
          for (auto at = log.find(QUESTION); at != std::string::npos; at = log.find(QUESTION, at + 1)) ++count;
          return count >= n;
        },
        20s);
  }

  std::string window_log() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(config.path))
      if (e.path().filename().string().starts_with("korvane-ui.")) all += read_all(e.path());
    return all;
  }

  test_support::TempFolder config{"korvane-window"};
  std::optional<test_support::VirtualDisplay> display;
  std::optional<test_support::SessionBus> bus;
  std::optional<Desktop> desktop;
  std::optional<Child> window;
  std::optional<Child> second;
};

TEST_F(WindowProcess, LeaveRunningEndsTheWindowAndTheNextWindowFindsTheSameEngine) {
  open_window(window);
  const Window w = desktop->find(TITLE);
  ASSERT_NE(w, 0u) << "no window titled " << TITLE;
  const auto pid = engine_pid();
  ASSERT_TRUE(pid) << "the window started no engine";
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));

  // Asked, then kept by Escape; a second close request while the question is open adds nothing.
  desktop->request_close(w);
  desktop->request_close(w);
  ASSERT_TRUE(asked(1));
  desktop->key(w, "Escape");
  std::this_thread::sleep_for(1s);
  // With the question gone, a click where its "Leave Running" stood does nothing.
  desktop->click_page(w, 640 + LEAVE_RUNNING_DX, 400 + LEAVE_RUNNING_DY, 800);
  EXPECT_FALSE(test_engine::ended(*window, 1s)) << "Escape keeps the window";
  EXPECT_TRUE(desktop->mapped(w));

  desktop->request_close(w);
  ASSERT_TRUE(asked(2));
  EXPECT_EQ(window_log().find(QUESTION, window_log().find(QUESTION) + 1), window_log().rfind(QUESTION))
      << "the second close request while the question was open asked nothing";
  std::this_thread::sleep_for(1s);  // the page draws the question
  desktop->click_page(w, 640 + LEAVE_RUNNING_DX, 400 + LEAVE_RUNNING_DY, 800);
  const auto end = test_engine::ended(*window, 10s);
  ASSERT_TRUE(end) << "Leave Running did not end the window";
  EXPECT_EQ(end->code, 0);
  window.reset();
  EXPECT_NE(window_log().find("quit: the engine keeps running"), std::string::npos) << "the last line is on disk";
  EXPECT_EQ(engine_pid(2s), pid) << "the engine goes on";

  const auto before = window_log();
  open_window(second);
  ASSERT_NE(desktop->find(TITLE), 0u);
  ASSERT_TRUE(test_support::eventually(
      [&] { return window_log().find(fmt::format("connected to engine pid {}", *pid), before.size()) != std::string::npos; },
      20s));
  EXPECT_EQ(window_log().find("started engine supervisor", before.size()), std::string::npos) << "no second engine";
}

TEST_F(WindowProcess, ShutDownEngineEndsTheWindowAndTheEngine) {
  open_window(window);
  const Window w = desktop->find(TITLE);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(engine_pid());
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));
  desktop->request_close(w);
  ASSERT_TRUE(asked(1));
  desktop->key(w, "Return");
  const auto end = test_engine::ended(*window, 10s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 0);
  window.reset();
  EXPECT_TRUE(test_support::eventually(port_refuses, 7s)) << "the engine still answers";
  EXPECT_NE(window_log().find("quit: shutting the engine down"), std::string::npos);
}

TEST_F(WindowProcess, StopSignalsEndTheWindowWithTheLogsFlushed) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const auto before = window_log().size();
    open_window(window);
    ASSERT_NE(desktop->find(TITLE), 0u);
    ASSERT_TRUE(test_support::eventually(
        [&] { return window_log().find("connected to engine pid", before) != std::string::npos; }, 20s));
    ::kill(window->pid(), signal);
    const auto end = test_engine::ended(*window, 20s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
    window.reset();
    EXPECT_NE(window_log().find("Stop signal received, quitting", before), std::string::npos);
    EXPECT_TRUE(engine_pid(2s)) << "a stop signal leaves the engine running";
  }
}

TEST_F(WindowProcess, AnEngineThatNeverClosesHoldsTheWindowNoLongerThanItsStopWait) {
  // The window's own build, so that only the quit question is asked.
  test_support::FakeEngine fake(test_support::hello_line(proto::protocol_version, proto::mtime_of(KORVANE)) +
                                    test_support::state_line(proto::State{}),
                                engine::client::PORT);
  fake.set_ignore_shutdown(true);
  open_window(window);
  const Window w = desktop->find(TITLE);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));
  desktop->request_close(w);
  ASSERT_TRUE(asked(1));
  const auto answered = std::chrono::steady_clock::now();
  desktop->key(w, "Return");
  const auto end = test_engine::ended(*window, 15s);
  ASSERT_TRUE(end) << "the window waits on";
  EXPECT_EQ(end->code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - answered, 10s);
  window.reset();
}

TEST_F(WindowProcess, WithNoEngineConnectedACloseRequestEndsTheWindowWithoutAQuestion) {
  // An engine of another protocol: answered, never connected.
  test_support::FakeEngine fake(
      test_support::hello_line(proto::protocol_version + 1, 1) + test_support::state_line(proto::State{}),
      engine::client::PORT);
  open_window(window);
  const Window w = desktop->find(TITLE);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(test_support::eventually([&] { return fake.connections() > 0; }, 20s));
  std::this_thread::sleep_for(1s);
  desktop->request_close(w);
  const auto end = test_engine::ended(*window, 5s);
  ASSERT_TRUE(end) << "the window asked instead of ending";
  EXPECT_EQ(end->code, 0);
  window.reset();
  EXPECT_NE(window_log().find("quit: no engine connected"), std::string::npos);
}

TEST_F(WindowProcess, WhenTheEngineItStartsNeverAnswersTheWindowOpensAfterFiveSecondsAndStaysUsable) {
  // The port bound and never listened on: the engine the window starts cannot take it.
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(engine::client::PORT);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  const auto started = std::chrono::steady_clock::now();
  open_window(window);
  const Window w = desktop->find(TITLE, 30s);
  ASSERT_NE(w, 0u) << "the window never opened";
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5s) << "the first render waits for the engine's start";
  desktop->request_close(w);
  const auto end = test_engine::ended(*window, 5s);
  ASSERT_TRUE(end) << "the window is not usable";
  EXPECT_EQ(end->code, 0);
  window.reset();
  // The supervisor it started keeps trying; it is this test's to end.
  const std::string log = window_log();
  const auto at_pid = log.find("started engine supervisor, pid ");
  ASSERT_NE(at_pid, std::string::npos);
  ::kill(std::stoi(log.substr(at_pid + 31)), SIGTERM);
  ::close(blocker);
}

}  // namespace
