// Token buckets: refill, cap, cost and instants that run backwards.
#include "src/web/bucket.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Bucket, RefillsAtItsRateUpToItsCap) {
  const auto t0 = web::Clock::time_point{} + 100s;
  auto b = web::Bucket::full(20, 100, t0);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(b.take(t0, 1)) << i;
  EXPECT_FALSE(b.take(t0, 1));  // the burst is spent
  EXPECT_FALSE(b.take(t0 + 49ms, 1));
  EXPECT_TRUE(b.take(t0 + 50ms, 1));  // 20 per second: one token each 50 ms

  b.take(t0 + 1h, 0);
  EXPECT_DOUBLE_EQ(b.tokens, 100);  // never above the cap
  EXPECT_FALSE(b.take(t0 + 1h, 101));
  EXPECT_DOUBLE_EQ(b.tokens, 100);  // a failed take keeps the refill
}

TEST(Bucket, AnEarlierInstantAddsNothing) {
  const auto t0 = web::Clock::time_point{} + 100s;
  auto b = web::Bucket::full(1000, 2000, t0);
  ASSERT_TRUE(b.take(t0, 2000));
  EXPECT_FALSE(b.take(t0 - 1s, 1));
  EXPECT_EQ(b.last, t0);
  EXPECT_TRUE(b.take(t0 + 1ms, 1));
}

}  // namespace
