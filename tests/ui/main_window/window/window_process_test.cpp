// A real `korvane` window under Xvfb with its own session bus, in a network namespace of the
// test's own, starting its engine on the virtual audio host, driven from outside as a user
// would: the window found by its title, real keys and clicks through XTest, and the close
// request a window manager sends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/mtime.hpp"
#include "src/proto/version.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/display.hpp"
#include "tests/support/engine_pid.hpp"
#include "tests/support/engine_shutdown.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/unused_pid.hpp"
#include "tests/support/x_damage.hpp"
#include "tests/support/x_window.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using engine::supervisor::Child;
using test_engine::Client;
using test_support::engine_pid;
using test_support::read_all;

const std::string TITLE = "Korvane - Untitled";
const std::string QUESTION = "quit: asking whether the engine keeps running";
const std::string STARTED = "started engine supervisor, pid ";

// The Quit dialog's "Leave Running" button from the page's centre, at the default interface size
// (the dialog is centred; its face ships with the window). The page fills the window's lowest
// PAGE_HEIGHT rows, below the menu bar.
constexpr int LEAVE_RUNNING_DX = 22;
constexpr int LEAVE_RUNNING_DY = 33;
constexpr int PAGE_HEIGHT = 800;
constexpr auto FIND = 30s;

// The engine's port bound and never listened on, so no engine can take it until it is closed; -1
// when it could not be bound.
int bind_engine_port() {
  const int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(engine::client::PORT);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(blocker, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return blocker;
  ::close(blocker);
  return -1;
}

// Whether, within `limit`, the X server reports a drawing over `point` among what `drawn` records.
bool drawn_over(test_support::DamageRecorder& drawn, const test_support::WindowPoint& point,
                std::chrono::milliseconds limit = 20s) {
  return test_support::eventually(
      [&] {
        for (const auto& r : drawn.take())
          if (point.x >= r.x && point.x < r.x + r.width && point.y >= r.y && point.y < r.y + r.height) return true;
        return false;
      },
      limit);
}

bool port_refuses() { return !engine::client::connect_loopback(engine::client::PORT, 200ms); }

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
  }
  void TearDown() override {
    for (auto* w : {&window, &second})
      if (*w && w->value().kill()) test_engine::ended(w->value());
    EXPECT_TRUE(test_support::shut_down_engine(500ms)) << "the engine or its supervisor outlived the test";
  }

  Child& open_window(std::optional<test_support::OwnedChild>& slot) {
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

  // Ends the engine supervisor this test's window started and waits until it has gone. It runs
  // in its own session and outlives the window: left running, it would start an engine once
  // the port is free and write into the folder as the test removes it. One that saw its engine
  // refused the port may already have ended by itself.
  void end_supervisor() {
    const std::string log = window_log();
    const auto at = log.find(STARTED);
    ASSERT_NE(at, std::string::npos) << "no supervisor was started";
    const pid_t pid = std::stoi(log.substr(at + STARTED.size()));
    const int fd = test_support::open_pidfd(pid);
    if (fd < 0 && errno == ESRCH) return;
    ASSERT_GE(fd, 0) << "supervisor " << pid << ": " << std::strerror(errno);
    EXPECT_EQ(::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0), 0);
    EXPECT_TRUE(test_support::ends_within(fd, 20s)) << "supervisor " << pid << " is still running";
  }

  test_support::TempFolder config{"korvane-window"};
  std::optional<test_support::VirtualDisplay> display;
  std::optional<test_support::SessionBus> bus;
  std::optional<test_support::OwnedChild> window;
  std::optional<test_support::OwnedChild> second;
};

TEST_F(WindowProcess, LeaveRunningEndsTheWindowAndTheNextWindowFindsTheSameEngine) {
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;
  const auto pid = engine_pid();
  ASSERT_TRUE(pid) << "the window started no engine";
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));

  // What is drawn where the question's "Leave Running" stands, to tell when it has come or gone.
  const auto leave_running = test_support::point_in(TITLE, LEAVE_RUNNING_DX, LEAVE_RUNNING_DY, PAGE_HEIGHT, FIND);
  ASSERT_NE(leave_running.window, 0u);
  std::string error;
  auto drawn = test_support::DamageRecorder::start(leave_running.window, &error);
  ASSERT_TRUE(drawn) << error;

  // Asked, then kept by Escape; a second close request while the question is open adds nothing.
  test_support::request_close(TITLE, FIND);
  test_support::request_close(TITLE, FIND);
  ASSERT_TRUE(asked(1));
  ASSERT_TRUE(drawn_over(*drawn, leave_running)) << "the question was never drawn";
  test_support::press_key_in(TITLE, "Escape", FIND);
  ASSERT_TRUE(drawn_over(*drawn, leave_running)) << "the question never went from the screen";
  // With the question gone, a click where its "Leave Running" stood does nothing.
  test_support::click_in(TITLE, LEAVE_RUNNING_DX, LEAVE_RUNNING_DY, PAGE_HEIGHT, FIND);
  EXPECT_FALSE(test_engine::ended(*window, 1s)) << "Escape keeps the window";
  EXPECT_TRUE(test_support::window_shown(TITLE, 0ms));

  test_support::request_close(TITLE, FIND);
  ASSERT_TRUE(asked(2));
  EXPECT_EQ(window_log().find(QUESTION, window_log().find(QUESTION) + 1), window_log().rfind(QUESTION))
      << "the second close request while the question was open asked nothing";
  ASSERT_TRUE(drawn_over(*drawn, leave_running)) << "the question was never drawn again";
  test_support::click_in(TITLE, LEAVE_RUNNING_DX, LEAVE_RUNNING_DY, PAGE_HEIGHT, FIND);
  const auto end = test_engine::ended(*window, 10s);
  ASSERT_TRUE(end) << "Leave Running did not end the window";
  EXPECT_EQ(end->code, 0);
  window.reset();
  EXPECT_NE(window_log().find("quit: the engine keeps running"), std::string::npos) << "the last line is on disk";
  EXPECT_EQ(engine_pid(2s), pid) << "the engine goes on";

  const auto before = window_log();
  open_window(second);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
  ASSERT_TRUE(test_support::eventually(
      [&] { return window_log().find(fmt::format("connected to engine pid {}", *pid), before.size()) != std::string::npos; },
      20s));
  EXPECT_EQ(window_log().find("started engine supervisor", before.size()), std::string::npos) << "no second engine";
}

TEST_F(WindowProcess, ShutDownEngineEndsTheWindowAndTheEngine) {
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
  ASSERT_TRUE(engine_pid());
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));
  test_support::request_close(TITLE, FIND);
  ASSERT_TRUE(asked(1));
  test_support::press_key_in(TITLE, "Return", FIND);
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
    ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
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
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));
  test_support::request_close(TITLE, FIND);
  ASSERT_TRUE(asked(1));
  const auto answered = std::chrono::steady_clock::now();
  test_support::press_key_in(TITLE, "Return", FIND);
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
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
  ASSERT_TRUE(test_support::eventually(
      [&] { return window_log().find("the engine is another build: ") != std::string::npos; }, 20s))
      << window_log();
  test_support::request_close(TITLE, FIND);
  const auto end = test_engine::ended(*window, 5s);
  ASSERT_TRUE(end) << "the window asked instead of ending";
  EXPECT_EQ(end->code, 0);
  window.reset();
  EXPECT_NE(window_log().find("quit: no engine connected"), std::string::npos);
}

TEST_F(WindowProcess, WhenTheEngineItStartsNeverAnswersTheWindowOpensAndStaysUsable) {
  // The port bound and never listened on: the engine the window starts cannot take it.
  const int blocker = bind_engine_port();
  ASSERT_GE(blocker, 0);
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "the window never opened";
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find(STARTED) != std::string::npos; }, 20s));
  test_support::request_close(TITLE, FIND);
  const auto end = test_engine::ended(*window, 5s);
  ASSERT_TRUE(end) << "the window is not usable";
  EXPECT_EQ(end->code, 0);
  window.reset();
  // The supervisor it started keeps trying; it is this test's to end.
  end_supervisor();
  ::close(blocker);
}

// A peer on the engine's port that sends its greeting a byte at a time would take minutes to
// greet: the window opens meanwhile, and the greeting gives up at its deadline.
TEST_F(WindowProcess, APeerThatTricklesItsGreetingDoesNotKeepTheWindowAway) {
  test_support::FakeEngine fake(test_support::greeting(), engine::client::PORT);
  fake.set_trickle(0, 500ms);
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "the window never opened";
  EXPECT_TRUE(
      test_support::eventually([&] { return window_log().find("engine: ") != std::string::npos; }, 20s))
      << "the greeting never gave up";
  EXPECT_EQ(window_log().find("started engine supervisor"), std::string::npos) << "something answered";
  test_support::request_close(TITLE, FIND);
  const auto end = test_engine::ended(*window, 5s);
  ASSERT_TRUE(end) << "the window is not usable";
  EXPECT_EQ(end->code, 0);
  window.reset();
}

TEST_F(WindowProcess, FilesHandedOverByLaterLaunchesWhileTheEngineStartsOpenTheLastOnceConnected) {
  // Two project files as an engine writes them, from an engine started for that alone.
  const test_support::TempFolder files{"korvane-handed"};
  {
    auto writer = test_engine::start(config.path, {"--engine"});
    auto client = Client::connect();
    ASSERT_TRUE(client);
    namespace c = proto::command;
    for (const proto::Command& command : {proto::Command{c::Edit{proto::edits::AddSource{"Main L"}}},
                                          proto::Command{c::SaveAs{"Seed"}}})
      ASSERT_TRUE(client->write(proto::line(command).value()));
    const fs::path seed = *api::client::product.config_dir() / "projects" / "Seed.kvproject";
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(seed); }, 20s)) << "the engine saved nothing";
    ASSERT_TRUE(client->write("Shutdown\n"));
    ASSERT_TRUE(test_engine::ended(writer, 20s));
    for (const char* name : {"Hall A.kvproject", "Hall B.kvproject"}) fs::copy_file(seed, files.path / name);
  }

  // The window opens without its engine, which cannot take the port yet.
  const int blocker = bind_engine_port();
  ASSERT_GE(blocker, 0);
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "the window never opened";
  // Two later launches hand over a file each and end.
  for (const char* name : {"Hall A.kvproject", "Hall B.kvproject"}) {
    auto launch = test_engine::start(config.path, {(files.path / name).string()});
    const auto end = test_engine::ended(launch, 20s);
    ASSERT_TRUE(end) << name << ": the later launch stays";
    EXPECT_EQ(end->code, 0) << name;
  }
  std::this_thread::sleep_for(1s);  // nothing may open
  EXPECT_TRUE(test_support::window_shown(TITLE, 0ms)) << "nothing opens before the engine is there";

  ::close(blocker);
  EXPECT_TRUE(test_support::window_shown("Korvane - Hall B", 60s)) << "the last file never opened";
  const fs::path projects = *api::client::product.config_dir() / "projects";
  EXPECT_TRUE(fs::exists(projects / "Hall B.kvproject"));
  EXPECT_FALSE(fs::exists(projects / "Hall A.kvproject")) << "only the last handed file opens";
}

// A preference changed while the disk is full reaches settings.kvn once space returns; its
// failure is logged once, however often it is tried.
TEST_F(WindowProcess, APreferenceChangedOnAFullDiskIsWrittenOnceSpaceReturns) {
  const fs::path folder = config.path / "org.korvane.korvane";
  test_support::SmallDisk disk(folder, 1u << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no memory file system can be mounted here";
  // The logs live off the small disk, so that they tell what happened while it was full.
  fs::create_directories(config.path / "logs");
  fs::create_directory_symlink(config.path / "logs", folder / "logs");
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find("connected to engine pid") != std::string::npos; }, 20s));

  const fs::path settings = folder / "settings.kvn";
  const std::string failed = settings.string() + " not saved: ";
  disk.fill();
  // Three flips of the left pane: hidden at the end.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(test_support::press_key_in(TITLE, "q", FIND));
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find(failed) != std::string::npos; }, 10s))
      << window_log();
  std::this_thread::sleep_for(3s);  // several tries while the disk stays full

  disk.free();
  EXPECT_TRUE(test_support::eventually(
      [&] { return read_all(settings).find("left_pane: false") != std::string::npos; }, 10s))
      << read_all(settings);
  const std::string log = window_log();
  std::size_t count = 0;
  for (auto at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;
}

// A window killed while it wrote its preferences leaves the write's temporary file; the next
// window removes it at its start, even with no engine there to do it.
TEST_F(WindowProcess, TheTemporaryFileOfAnInterruptedPreferenceWriteGoesAtTheNextStart) {
  const fs::path folder = config.path / "org.korvane.korvane";
  fs::create_directories(folder);
  const pid_t gone = test_support::unused_pid();
  ASSERT_GT(gone, 0);
  const fs::path stale = folder / fmt::format("settings.kvn.{}.0.tmp", gone);
  const fs::path running = folder / fmt::format("settings.kvn.{}.0.tmp", ::getpid());
  for (const auto& p : {stale, running}) std::ofstream(p) << "(dark_mode: fal";

  const int blocker = bind_engine_port();  // no engine starts, so none removes it
  ASSERT_GE(blocker, 0);
  open_window(window);
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND));
  EXPECT_TRUE(test_support::eventually([&] { return !fs::exists(stale); }, 10s)) << stale;
  EXPECT_TRUE(fs::exists(running)) << "a running process's write stays";
  ASSERT_TRUE(test_support::eventually([&] { return window_log().find(STARTED) != std::string::npos; }, 20s));
  end_supervisor();
  ::close(blocker);
}

}  // namespace
