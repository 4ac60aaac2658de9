// The follower thread allocates nothing once its session runs: every allocation made on the
// thread named "brasklink follower" is counted while the link carries audio both ways,
// resends, loss reports and a change of the generator parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/engine/link/session.hpp"
#include "tests/support/allocations.hpp"
#include "tests/support/eventually.hpp"

// The link's follower thread, by its name as the system keeps it (15 characters).
constexpr const char* follower_thread = "brasklink follo";

TEST(RealTime, FollowerNeverAllocates) {
  test_support::ClockEndScript script;
  script.lose_every = 50;
  script.drop_every = 70;
  script.loop_delay = 100;
  test_support::FakeClockEnd end(script);
  auto s = link_test::start(end, script);
  ASSERT_TRUE(s.capture);
  // The first pass logs the promotion; count from the steady state on.
  ASSERT_TRUE(test_support::eventually([&] { return end.stats().looped > 4800; }));
  test_support::ThreadAllocations follower_allocations(follower_thread);
  // At least a second of passes, and on until the record has heard a quarter second: on a
  // loaded machine stalls of the follower mute the input for half a second each time.
  std::size_t heard = 0;
  for (int pass = 0; pass < 50 || (heard <= 12000 && pass < 1000); ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    heard += link_test::take(*s.shared.capture, script.rate).mic.size();
    if (pass == 20) {
      std::lock_guard lock(s.shared.params->lock);
      s.shared.params->params = {440, 0.5f, -20, engine::generator::Signal::Sweep};
    }
    if (pass == 5) end.report_loss(3, 0);  // mutes the input for half a second
  }
  const std::size_t counted = follower_allocations.count();
  EXPECT_TRUE(s.capture->running());
  s.capture.reset();
  EXPECT_GT(heard, 12000u) << "the link ran";
  EXPECT_GT(end.stats().resends_asked, 5u);
  EXPECT_EQ(counted, 0u);
}
