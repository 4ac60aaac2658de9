// The restart rules: what an engine end leads to, and the two back-offs.
#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/supervisor/rules.hpp"

namespace engine::supervisor {
namespace {

using namespace std::chrono_literals;

// Plain values go in and decisions come out, so no process or clock is needed. decide() maps an
// exit code and two flags to the next step, with no code meaning an end by signal. EngineBackoff
// keeps its wait between calls, while web_delay() gets the current one from its caller and returns
// the next.
TEST(EngineEnd, DecidesByCodeRestartAndQuit) {
  struct Case {
    std::optional<int> code;
    bool restart, quit;
    After after;
    std::string_view reason;
  };
  // Code 3 ends whatever the flags say, and quit outranks restart: code 0 with both set ends. A
  // failure without quit waits, even with restart set.
  const std::vector<Case> cases = {
      {0, true, false, After::restart_now, ""},
      {0, false, false, After::end, "engine stopped"},
      {0, true, true, After::end, "engine stopped"},
      {3, true, false, After::end, "another engine owns the port"},
      {3, false, true, After::end, "another engine owns the port"},
      {1, false, true, After::end, "quit asked"},
      {std::nullopt, true, true, After::end, "quit asked"},
      {1, true, false, After::wait, ""},
      {std::nullopt, false, false, After::wait, ""},
      {101, false, false, After::wait, ""},
  };
  for (const auto& c : cases) {
    const Decision d = decide(c.code, c.restart, c.quit);
    EXPECT_EQ(d.after, c.after) << c.code.value_or(-1) << " restart " << c.restart << " quit " << c.quit;
    EXPECT_EQ(d.reason, c.reason) << c.code.value_or(-1);
  }
}

TEST(EngineBackoff, DoublesToTenSecondsAndResetsOnlyAfterMoreThanThirtySeconds) {
  EngineBackoff b;
  std::vector<long> waits;
  for (int i = 0; i < 6; ++i) {
    waits.push_back(b.before_restart(2s).count());
    // Only waited() moves the back-off on; before_restart() alone leaves the step as it is, which
    // is why the 30 s check below still reads 10.
    b.waited();
  }
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 10, 10}));

  // Exactly 30 s is not a long run; a nanosecond more is.
  EXPECT_EQ(b.before_restart(30s).count(), 10);
  EXPECT_EQ(b.before_restart(30s + 1ns).count(), 1);
  b.waited();
  EXPECT_EQ(b.before_restart(5s).count(), 2);
  b.reset();
  EXPECT_EQ(b.before_restart(5s).count(), 1);
}

TEST(WebBackoff, QuickFailuresWaitLongerPortTakenRetriesEveryThirtySeconds) {
  int b = 1;
  std::vector<long> delays;
  for (int i = 0; i < 6; ++i) {
    const WebDelay d = web_delay(1, 1s, b);
    EXPECT_FALSE(d.port_taken);
    delays.push_back(d.delay.count());
    b = d.next_b;
  }
  EXPECT_EQ(delays, (std::vector<long>{1, 2, 4, 8, 10, 10}));

  // The 40 s run would count as long, yet code 3 decides first: a fixed 30 s, and b stays at 10
  // for the next ordinary failure.
  const WebDelay taken = web_delay(3, 40s, b);
  EXPECT_TRUE(taken.port_taken);
  EXPECT_EQ(taken.delay, 30s);
  EXPECT_EQ(taken.next_b, b);

  // A run over 30 s drops the 10 passed in: the delay is 1 s and the next one 2 s.
  const WebDelay long_run = web_delay(std::nullopt, 31s, 10);
  EXPECT_EQ(long_run.delay, 1s);
  EXPECT_EQ(long_run.next_b, 2);
}

}  // namespace
}  // namespace engine::supervisor
