// The failure boundary of the shell's callbacks on a real GLib main loop, without a display:
// work posted to the loop, the render wake-up and the task executor's steps. A callback that
// throws is logged and the loop goes on with the next; the same holds for the loop of the
// edit server's thread.
#include <glib.h>

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "shell/executor_driver.hpp"
#include "shell/log.hpp"
#include "shell/main_thread.hpp"
#include "src/logging/guard.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "vdom/executor.hpp"

namespace {

using test_support::LogEvent;

std::vector<LogEvent> logged_events() { return test_support::capture("shell-loop-test").take(); }

LogEvent failure(const char* module, const char* where, const char* what) {
  return {spdlog::level::err, fmt::format("Korvane::{}", module),
          fmt::format("{} ended with an exception error=std::runtime_error: {}", where, what)};
}

// Turns the default main context until `done` holds.
template <class Done>
bool loop_until(Done done) {
  return test_support::eventually([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    return done();
  });
}

// The executor's clock, which fails while told to: every step of the executor asks it.
class FailingClock final : public vdom::Clock {
 public:
  vdom::TimePoint now() const override {
    if (failing) throw std::runtime_error("no clock");
    return std::chrono::steady_clock::now();
  }
  bool failing = false;
};

vdom::Task<void> mark(bool* ran) {
  *ran = true;
  co_return;
}

}  // namespace

TEST(ShellMainLoop, ThrowingPostedCallIsLoggedAndTheLoopGoesOn) {
  logged_events();
  bool after = false;
  vexa_desktop::post_to_main([] { throw std::runtime_error("posted call failed"); });
  vexa_desktop::post_to_main([&] { after = true; });
  ASSERT_TRUE(loop_until([&] { return after; }));
  EXPECT_EQ(logged_events(),
            (std::vector<LogEvent>{failure("vexa_desktop::launch", "main loop call", "posted call failed")}));
}

// The render cycle is woken this way: a render that throws must not stop the next one.
TEST(ShellMainLoop, WakeTargetThatThrowsRunsAgainAtTheNextRequest) {
  logged_events();
  int runs = 0;
  vexa_desktop::MainWake wake([&] {
    if (++runs == 1) throw std::runtime_error("render failed");
  });
  wake.request();
  ASSERT_TRUE(loop_until([&] { return runs == 1; }));
  wake.request();
  ASSERT_TRUE(loop_until([&] { return runs == 2; }));
  EXPECT_EQ(logged_events(),
            (std::vector<LogEvent>{failure("vexa_desktop::launch", "main loop call", "render failed")}));
}

TEST(ShellMainLoop, FailingExecutorStepIsLoggedAndTheTaskRunsOnceItCan) {
  logged_events();
  FailingClock clock;
  vdom::Executor executor(clock);
  vexa_desktop::ExecutorDriver driver(executor);
  bool ran = false;
  clock.failing = true;
  executor.spawn(mark(&ran));
  g_main_context_iteration(nullptr, FALSE);  // one turn: the step fails
  EXPECT_FALSE(ran);
  EXPECT_EQ(logged_events(),
            (std::vector<LogEvent>{failure("vexa_desktop::launch", "task executor", "no clock")}));

  clock.failing = false;
  EXPECT_TRUE(loop_until([&] { return ran; }));
  EXPECT_TRUE(logged_events().empty());
}

TEST(ShellMainLoop, IoLoopGoesOnWithTheHandlersAfterOneThatThrew) {
  logged_events();
  boost::asio::io_context io;
  std::vector<int> ran;
  boost::asio::post(io, [&] { ran.push_back(1); });
  boost::asio::post(io, [] { throw std::runtime_error("handler failed"); });
  boost::asio::post(io, [&] { ran.push_back(3); });
  logging::run_guarded(vexa_desktop::logs::edits, "edit server's thread", [&] { io.run(); });
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_EQ(
      logged_events(),
      (std::vector<LogEvent>{failure("vexa_desktop::edits", "edit server's thread", "handler failed")}));
}
