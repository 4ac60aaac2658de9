// The follower thread allocates nothing once its session runs: every allocation made on the
// thread named "brasklink follower" is counted while the link carries audio both ways,
// resends, loss reports and a change of the generator parameters.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "tests/engine/link/session.hpp"
#include "tests/support/eventually.hpp"

namespace {

std::atomic<long> follower_allocations{0};

void count_if_follower() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "brasklink follo") == 0)
    follower_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The replaced operators pair malloc with free; GCC cannot see that across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  count_if_follower();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  count_if_follower();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
  follower_allocations = 0;
  std::size_t heard = 0;
  for (int pass = 0; pass < 50; ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    heard += link_test::take(*s.shared.capture, script.rate).mic.size();
    if (pass == 20) {
      std::lock_guard lock(s.shared.params->lock);
      s.shared.params->params = {440, 0.5f, -20, engine::generator::Signal::Sweep};
    }
    if (pass == 5) end.report_loss(3, 0);  // mutes the input for half a second
  }
  const long counted = follower_allocations.load();
  EXPECT_TRUE(s.capture->running());
  s.capture.reset();
  EXPECT_GT(heard, 12000u) << "the link ran";
  EXPECT_GT(end.stats().resends_asked, 5u);
  EXPECT_EQ(counted, 0);
}
