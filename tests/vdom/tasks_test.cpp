// Main-thread tasks on the virtual clock: sleeps, channels, races, pool work and
// cancellation with the owning scope.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/support/eventually.hpp"
#include "vdom/async.hpp"
#include "vdom/channel.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"
#include "vdom/until.hpp"

using namespace vdom;
using namespace std::chrono_literals;

namespace {

// The tests drive coroutine tasks by hand: a test spawns tasks, lets them run up to their first
// wait, then sends values or moves a virtual clock and compares what the tasks recorded. Most
// tests build their own executor and clock from this pair, while the component tests at the end
// use a harness and reach their signals through namespace-level pointers. Results come back
// through pointers or references to locals of the test, which must outlive the tasks. An executor
// with no tasks and no deadline left is the recurring proof that finished or cancelled work was
// cleaned up.
struct Loop {
  // Must stay above ex: members are initialised in declaration order, and ex is built from it.
  VirtualClock clock;
  Executor ex{clock};
};

TEST(VdomTasks, SleepsWakeInDeadlineOrderOnTheVirtualClock) {
  Loop l;
  std::vector<std::string> log;
  // This coroutine lambda captures by reference, which works because sleeper and the locals it
  // uses stay in scope until both tasks have finished.
  auto sleeper = [&](std::string name, Duration d) -> Task<void> {
    co_await sleep(d);
    log.push_back(
        name + "@" +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(l.clock.now().time_since_epoch()).count()));
  };
  // The longer sleep is spawned first, so the expected log can't come from spawn order.
  l.ex.spawn(sleeper("slow", 300ms));
  l.ex.spawn(sleeper("fast", 100ms));
  l.ex.run_ready();
  EXPECT_EQ(l.ex.next_deadline(), TimePoint(100ms));
  l.ex.advance(l.clock, 99ms);
  EXPECT_TRUE(log.empty());
  // One step crosses both deadlines, from 99 ms to 1099 ms. The stamps 100 and 300 show that the
  // clock stands at each deadline when its sleeper resumes, not at the end of the step.
  l.ex.advance(l.clock, 1s);
  EXPECT_EQ(log, (std::vector<std::string>{"fast@100", "slow@300"}));
  EXPECT_EQ(l.ex.task_count(), 0u);
  EXPECT_FALSE(l.ex.next_deadline());
}

TEST(VdomTasks, NestedTasksReturnValuesAndExceptions) {
  Loop l;
  auto twice = [](int v) -> Task<int> {
    co_await sleep(10ms);
    co_return v * 2;
  };
  auto fails = []() -> Task<int> {
    co_await sleep(1ms);
    throw std::runtime_error("boom");
  };
  int got = 0;
  std::string error;
  // Coroutine lambdas take what they use as parameters: captures would die with the
  // lambda object before the task runs.
  l.ex.spawn([](auto twice, auto fails, int* got, std::string* error) -> Task<void> {
    *got = co_await twice(co_await twice(3));
    // The throw comes after a sleep, so it surfaces at the co_await, which therefore has to be
    // inside the try.
    try {
      co_await fails();
    } catch (const std::exception& e) { *error = e.what(); }
  }(twice, fails, &got, &error));
  // The sleeps add up to 10 + 10 + 1 = 21 ms, well within the step; the value goes 3, 6, 12.
  l.ex.advance(l.clock, 1s);
  EXPECT_EQ(got, 12);
  EXPECT_EQ(error, "boom");
}

TEST(VdomChannels, OneShotQueueAndLatestValue) {
  Loop l;
  auto [once_tx, once_rx] = oneshot<std::string>();
  auto [dropped_tx, dropped_rx] = oneshot<int>();
  auto [q_tx, q_rx] = queue<int>();
  auto [v_tx, v_rx] = latest<int>();
  std::vector<std::string> log;
  l.ex.spawn([](OneShotReceiver<std::string> rx, OneShotReceiver<int> rx2,
                std::vector<std::string>* log) -> Task<void> {
    std::optional<std::string> got = co_await vdom::recv(rx);
    log->push_back("oneshot " + got.value_or("none"));
    auto none = co_await vdom::recv(rx2);
    log->push_back(none ? "value" : "closed");
  }(std::move(once_rx), std::move(dropped_rx), &log));
  l.ex.spawn([](auto rx, std::vector<std::string>* log) -> Task<void> {
    while (auto v = co_await vdom::recv(rx)) log->push_back("queue " + std::to_string(*v));
    log->push_back("queue closed");
  }(std::move(q_rx), &log));
  l.ex.spawn([](auto rx, std::vector<std::string>* log) -> Task<void> {
    while (auto v = co_await vdom::recv(rx)) log->push_back("latest " + std::to_string(*v));
  }(std::move(v_rx), &log));
  // Brings all three readers to a wait on empty channels, so what follows tests waking them.
  l.ex.run_ready();
  once_tx.send("hi");
  { auto gone = std::move(dropped_tx); }
  q_tx.send(1);
  q_tx.send(2);
  v_tx.send(1);
  v_tx.send(2);  // overwrites 1 before the reader runs
  l.ex.run_ready();
  // The reader has already taken 2 and waits again, so 3 arrives as a value of its own instead of
  // replacing one.
  v_tx.send(3);
  { auto gone = std::move(q_tx); }
  l.ex.run_ready();
  // The log has no line for the end of the latest-value reader: v_tx is still alive here, so that
  // task is still waiting.
  EXPECT_EQ(log, (std::vector<std::string>{"oneshot hi", "closed", "queue 1", "queue 2", "latest 2",
                                           "latest 3", "queue closed"}));
}

TEST(VdomChannels, SendFromAnotherThreadWakesTheMainThread) {
  Loop l;
  // Atomic because the sends and posts come from another thread, and the waker may run there.
  std::atomic<int> wakes = 0;
  l.ex.set_waker([&] { ++wakes; });
  auto [tx, rx] = queue<int>();
  int sum = 0;
  l.ex.spawn([](auto rx, int* sum) -> Task<void> {
    while (auto v = co_await vdom::recv(rx)) *sum += *v;
  }(std::move(rx), &sum));
  l.ex.run_ready();
  std::thread::id posted_on;
  std::thread t([tx = std::move(tx), ex = &l.ex, &posted_on] {
    for (int i = 1; i <= 100; ++i) tx.send(i);
    ex->post([] { throw std::runtime_error("a posted call fails"); });  // logged; the step goes on
    ex->post([&posted_on] { posted_on = std::this_thread::get_id(); });
  });
  // After the join all 100 sends and both posts have been made, so a single run_ready can be
  // expected to handle them all.
  t.join();
  EXPECT_GT(wakes.load(), 0);
  EXPECT_EQ(posted_on, std::thread::id());  // nothing runs until the main thread steps
  l.ex.run_ready();
  // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050, so a lost or doubled value would show.
  EXPECT_EQ(sum, 5050);
  EXPECT_EQ(posted_on, std::this_thread::get_id());
}

TEST(VdomRace, FirstWaitWinsAndTheOtherIsCancelledWithoutLosingValues) {
  Loop l;
  auto [tx, rx] = queue<int>();
  std::vector<std::string> log;
  l.ex.spawn([](auto rx, std::vector<std::string>* log) -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      auto r = co_await race(as_task(vdom::recv(rx)), sleep_task(33ms));
      // Index 0 is the receive and 1 the sleep. The optional can be dereferenced because tx lives
      // until the test ends, so the queue doesn't close during a race.
      if (r.index() == 0)
        log->push_back("value " + std::to_string(*std::get<0>(r)));
      else
        log->push_back("timeout");
    }
  }(std::move(rx), &log));
  l.ex.run_ready();
  tx.send(7);
  l.ex.run_ready();
  // The clock has not moved yet, so the second race's sleep is due exactly at 33 ms.
  l.ex.advance(l.clock, 33ms);  // nothing sent: the sleep wins
  // The receive that lost its race kept nothing: this value goes to the next race.
  tx.send(8);
  // Much shorter than the third race's 33 ms sleep, so that race can end only through the value.
  l.ex.advance(l.clock, 1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"value 7", "timeout", "value 8"}));
  EXPECT_EQ(l.ex.task_count(), 0u);
  EXPECT_FALSE(l.ex.next_deadline());  // the lost sleeps left no live timer
}

// A wait on values sets no timer and wakes only when something it read changes; a value changed
// back before the task runs keeps it waiting, and a wait that lost its race hears nothing more.
TEST(VdomUntil, WakesOnAChangeOfWhatItReadsWithoutATimer) {
  Loop l;
  Signal<int> level(0);
  Signal<int> unrelated(0);
  int tests = 0;
  bool done = false;
  l.ex.spawn([](Signal<int> level, int* tests, bool* done) -> Task<void> {
    auto waiting = until([level, tests] {
      ++*tests;
      return level.read() >= 2;
    });
    co_await std::move(waiting);
    *done = true;
  }(level, &tests, &done));
  l.ex.run_ready();
  EXPECT_FALSE(done);
  EXPECT_FALSE(l.ex.next_deadline()) << "a wait on values needs no timer";
  EXPECT_FALSE(l.ex.has_ready());
  unrelated.set(1);
  EXPECT_FALSE(l.ex.has_ready()) << "a value the test did not read wakes nothing";
  level.set(1);
  l.ex.run_ready();
  EXPECT_FALSE(done);
  // Both changes land before the task runs: the 2 makes it ready, but its test then reads 0 and it
  // goes on waiting.
  level.set(2);
  level.set(0);
  l.ex.run_ready();
  EXPECT_FALSE(done) << "tested again when it runs";
  level.set(3);
  l.ex.run_ready();
  EXPECT_TRUE(done);
  // One test at the start, one for level 1, one for the pair 2 then 0, and one for 3.
  EXPECT_EQ(tests, 4);
  EXPECT_EQ(l.ex.task_count(), 0u);

  bool timed_out = false;
  l.ex.spawn([](Signal<int> level, bool* timed_out) -> Task<void> {
    // Named first: g++ 12 mishandles temporaries in co_await.
    auto racing = race(until([level] { return level.read() == 0; }), sleep_task(1s));
    auto r = co_await std::move(racing);
    *timed_out = r.index() == 1;
  }(level, &timed_out));
  // level is still 3 from the first half, so the condition level == 0 stays false and the sleep
  // wins with index 1.
  l.ex.advance(l.clock, 1s);
  EXPECT_TRUE(timed_out);
  // Exactly the value the cancelled wait was looking for, so a reader left behind would be woken
  // now.
  level.set(0);
  EXPECT_FALSE(l.ex.has_ready()) << "the cancelled wait left no reader behind";
  EXPECT_EQ(l.ex.task_count(), 0u);
}

TEST(VdomBlocking, RunsOnThePoolAndResumesOnTheMainThread) {
  Loop l;
  const auto main_id = std::this_thread::get_id();
  std::thread::id worker, resumed;
  int result = 0;
  l.ex.spawn([](std::thread::id* worker, std::thread::id* resumed, int* result) -> Task<void> {
    *result = co_await blocking([worker] {
      *worker = std::this_thread::get_id();
      return 41 + 1;
    });
    *resumed = std::this_thread::get_id();
  }(&worker, &resumed, &result));
  // The pool runs in real time, which the virtual clock can't drive, so the main thread keeps
  // stepping until the result arrives. Zero means not finished, so the blocking call must return
  // something else. resumed is set in the same step as result, with no wait between them.
  ASSERT_TRUE(test_support::eventually([&] {
    l.ex.run_ready();
    return result != 0;
  }));
  EXPECT_EQ(result, 42);
  EXPECT_NE(worker, main_id);
  EXPECT_EQ(resumed, main_id);
}

// A component whose task counts ticks; dropping the component cancels it.
Signal<bool>* show_ticker = nullptr;
int ticks = 0;
bool ticker_cleaned = false;

// Held in the ticker's coroutine frame. That loop has no exit, so the flag is set when the frame
// is destroyed by cancellation.
struct Cleanup {
  ~Cleanup() { ticker_cleaned = true; }
};

Node ticker() {
  // Spawning in the render body itself would start another ticker at every render; the hook's
  // initialiser avoids that. The 0 is just a value for the hook to hold.
  use_hook<int>([] {
    spawn([]() -> Task<void> {
      Cleanup c;
      for (;;) {
        co_await sleep(100ms);
        ++ticks;
      }
    }());
    return 0;
  });
  return el("span", {}, {text("tick")});
}
// Reading the signal while rendering ties this host to it: setting it to false renders the
// placeholder, which drops the ticker's scope.
Node ticker_host() { return show_ticker->read() ? component(ticker) : placeholder(); }

TEST(VdomTasks, ScopeTasksEndWhenTheScopeIsDropped) {
  // Declared before the harness and so destroyed after it, since the component reads it through
  // show_ticker.
  Signal<bool> show(true);
  show_ticker = &show;
  ticks = 0;
  ticker_cleaned = false;
  TestHarness h(component(ticker_host));
  // Ticks fall at 100, 200 and 300 ms; the next sleep, due at 400, is pending when the scope goes.
  h.advance(350ms);
  EXPECT_EQ(ticks, 3);
  show.set(false);
  h.settle();
  EXPECT_TRUE(ticker_cleaned);
  // A surviving task would add ten ticks here, at 400 to 1300 ms.
  h.advance(1s);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(h.executor.task_count(), 0u);
}

}  // namespace

namespace {

// A probe whose answer takes 100 ms: a change of its input while it runs cancels that
// run, and the answer in effect stays until a new run ends.
Signal<bool>* masked_in = nullptr;
int probe_runs = 0;
Node probed() {
  auto answer = use_resource<bool, std::string>([] { return masked_in->read(); },
                                                [](bool masked) -> Task<std::string> {
                                                  // Counted before the sleep, so runs that are
                                                  // cancelled later count too.
                                                  ++probe_runs;
                                                  co_await sleep(std::chrono::milliseconds(100));
                                                  co_return masked ? "masked" : "plain";
                                                });
  // The answer is empty until the first run ends, hence "pending".
  return el("p", {}, {text(answer() ? *answer() : "pending")});
}

TEST(VdomTasks, ResourcesRestartWhenTheirInputChanges) {
  Signal<bool> masked(false);
  masked_in = &masked;
  probe_runs = 0;
  TestHarness h(component(probed));
  h.settle();
  EXPECT_EQ(h.html(), "<p>pending</p>");
  h.advance(100ms);
  EXPECT_EQ(h.html(), "<p>plain</p>");
  masked.set(true);
  h.advance(50ms);
  masked.set(false);  // cancels the "masked" run half way
  // Now at 210 ms. The "masked" run begun at 100 would have answered at 200, and the one begun at
  // 150 is due at 250, so the first answer still shows.
  h.advance(60ms);
  EXPECT_EQ(h.html(), "<p>plain</p>");
  masked.set(true);
  h.advance(100ms);
  EXPECT_EQ(h.html(), "<p>masked</p>");
  // One run at the start and one for each of the three changes; only the first and the last got to
  // answer.
  EXPECT_EQ(probe_runs, 4);
  EXPECT_EQ(h.executor.task_count(), 0u);
}

}  // namespace
