// The window's link against the real engine: this build's executable started by the window
// itself as the supervisor role, inside a network namespace of the test's own so that the
// engine's fixed port is the test's alone.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src/ui/link/connect.hpp"
#include "src/ui/link/spawn_engine.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/link/window.hpp"

namespace {

using namespace std::chrono_literals;
using link_test::Window;
namespace ls = ui::link::link_state;

vdom::Task<void> keep(vdom::OneShotReceiver<ui::link::StopResult> rx,
                      std::shared_ptr<std::optional<ui::link::StopResult>> into) {
  auto got = co_await vdom::recv(rx);
  if (got) *into = std::move(*got);
}

// A configuration folder of the test's own, the virtual audio host and this build's engine.
struct RealEngine : ::testing::Test {
  void SetUp() override {
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    link_test::log_capture().take();  // sets up logging, and the configuration variable with it
    ::setenv("KORVANE_AUDIO_HOST", "virtual", 1);
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ::setenv("HOME", config.path.c_str(), 1);
  }

  ui::link::LinkOptions options() {
    return {.start_engine = [this] {
      ++starts;
      ui::link::spawn_engine(std::filesystem::path(KORVANE));
    }};
  }

  // The window's clock goes no faster than real time, so an engine slow to listen is not
  // started again by a clock that ran ahead of it.
  static bool connected_within(Window& w, std::chrono::seconds limit) {
    return w.until(
        [&] {
          w.advance(100ms);
          std::this_thread::sleep_for(100ms);
          return std::holds_alternative<ls::Connected>(w.mirror().link.peek());
        },
        limit);
  }

  // Stops the engine through the window and waits for the Stop to be done.
  static void stop(Window& w) {
    auto [tx, rx] = vdom::oneshot<ui::link::StopResult>();
    auto done = std::make_shared<std::optional<ui::link::StopResult>>();
    w.harness.executor.spawn(keep(std::move(rx), done));
    ui::link::request(ui::link::req::Stop{std::move(tx)});
    ASSERT_TRUE(w.until([&] { return done->has_value(); }, 20s));
    EXPECT_TRUE(**done);
  }

  // The supervisor this window started, from its log line; 0 when none was logged.
  static pid_t started_supervisor() {
    pid_t supervisor = 0;
    for (const auto& e : link_test::log_capture().take())
      if (e.message.starts_with("started engine supervisor, pid "))
        supervisor = static_cast<pid_t>(std::stol(e.message.substr(31)));
    return supervisor;
  }

  // Nothing listens once the engine has gone, and 20 s of the window's clock start no other.
  void expect_no_engine_started_again(Window& w) const {
    EXPECT_TRUE(test_support::eventually([] {
      auto c = ui::link::connect();
      return !c && !c.error().answered;
    }));
    for (int i = 0; i < 20; ++i) w.advance(1s);
    EXPECT_EQ(starts, 1);
  }

  // Runs the window until it shows the engine lost or stopped.
  static bool lost_or_stopped(Window& w) {
    const auto& run = w.mirror().run;
    return w.until([&] { return run.peek().status == LOST || run.peek().status == "Engine stopped"; }, 20s);
  }

  static constexpr const char* LOST = "Engine lost: reconnecting…";
  test_support::TempFolder config{"korvane-link-engine"};
  int starts = 0;
};

TEST_F(RealEngine, TheWindowStartsTheEngineSendsSettingsAndStopsIt) {
  Window w(options());
  const auto& m = w.mirror();
  // The first connection gives the engine 5 s; the task keeps trying after that, and starts it
  // again only 15 s after the last start.
  ASSERT_TRUE(connected_within(w, 60s));
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(ui::link::connected());
  std::vector<std::string> said;
  for (const auto& e : link_test::log_capture().take()) said.push_back(e.message);
  EXPECT_TRUE(std::ranges::any_of(
      said, [](const auto& s) { return s.starts_with("started engine supervisor, pid "); }));
  EXPECT_TRUE(
      std::ranges::any_of(said, [](const auto& s) { return s.starts_with("connected to engine pid "); }));
  // An engine slower than 5 s to listen (a loaded machine) is connected to by the task instead.
  EXPECT_TRUE(std::ranges::any_of(said, [](const auto& s) {
    return s.starts_with("engine started and connected ms=") ||
           s == "the engine did not answer within 5 s; going on connecting";
  }));

  const float average = m.settings.peek().average_secs == 5.0f ? 4.0f : 5.0f;
  ui::link::update(m.settings, [&](auto& s) { s.average_secs = average; });
  // The engine's echo, not the window's own change, reaches the State copy.
  ASSERT_TRUE(w.until([&] { return (*m.state)->settings.average_secs == average; }, 20s));

  ASSERT_NO_FATAL_FAILURE(stop(w));
  EXPECT_EQ(m.link.peek(), ui::link::Link(ls::Stopped{}));
  // The supervisor ends with its engine: nothing listens any more, and nothing is started.
  expect_no_engine_started_again(w);
}

// The supervisor killed outright: its engine stops in order, which nobody asked for, so the
// window takes it for a loss and starts an engine again by its retry rules.
TEST_F(RealEngine, AnEngineWhoseSupervisorWasKilledIsStartedAgain) {
  Window w(options());
  const auto& m = w.mirror();
  ASSERT_TRUE(connected_within(w, 60s));
  const auto first = std::get<ls::Connected>(m.link.peek()).pid;
  const pid_t supervisor = started_supervisor();
  ASSERT_GT(supervisor, 0);

  ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  ASSERT_TRUE(lost_or_stopped(w));
  EXPECT_EQ(m.run.peek().status, LOST);
  EXPECT_EQ(m.link.peek(), ui::link::Link(ls::Connecting{}));
  bool stopped_elsewhere = false;
  for (const auto& e : link_test::log_capture().take())
    stopped_elsewhere = stopped_elsewhere || e.message == "the engine was stopped elsewhere";
  EXPECT_FALSE(stopped_elsewhere);

  // No start within 15 s of the loss; then this build's engine again.
  ASSERT_TRUE(connected_within(w, 90s)) << m.run.peek().status;
  EXPECT_EQ(starts, 2);
  EXPECT_NE(std::get<ls::Connected>(m.link.peek()).pid, first);
  ASSERT_NO_FATAL_FAILURE(stop(w));
}

// The supervisor asked to end (as a session's end asks it) stops its engine in order and exits:
// a stop made elsewhere, which the window leaves stopped.
TEST_F(RealEngine, AnEngineStoppedByItsSupervisorStaysStopped) {
  Window w(options());
  const auto& m = w.mirror();
  ASSERT_TRUE(connected_within(w, 60s));
  const pid_t supervisor = started_supervisor();
  ASSERT_GT(supervisor, 0);

  ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
  ASSERT_TRUE(lost_or_stopped(w));
  EXPECT_EQ(m.run.peek().status, "Engine stopped");
  EXPECT_EQ(m.link.peek(), ui::link::Link(ls::Stopped{}));
  expect_no_engine_started_again(w);
  EXPECT_EQ(m.link.peek(), ui::link::Link(ls::Stopped{}));
}

}  // namespace
