// The pace and its servo, on synthetic tick streams.
#include "brasklink/pace.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using brasklink::pace::clock_time;
using brasklink::pace::Pace;
using brasklink::pace::Servo;

constexpr std::int64_t T0 = 1'000'000'000'000;  // an arbitrary host time
constexpr std::uint32_t RATE = 48000;

// Ticks of `frames` frames arriving `delay` ns after their clock time, with `shift` ns added
// to the arrival of tick `shift_from` and every later one.
struct Stream {
  Pace pace{RATE};
  std::uint64_t position = 0;
  std::int64_t delay = 2'000'000;

  bool next(std::uint32_t frames, std::int64_t extra = 0) {
    const std::int64_t now = T0 + std::int64_t(clock_time(position + frames, RATE)) + delay + extra;
    const bool ok = pace.tick(now, position, frames);
    position += frames;
    return ok;
  }
};

TEST(Pace, FirstTickIsTakenAnywhereAndSetsThePeriod) {
  Pace p(RATE);
  EXPECT_TRUE(p.tick(5, 1'000'000'000'000, 480));
  EXPECT_EQ(p.period, 480u);
  EXPECT_EQ(p.phase, 1'000'000'000'000u);
  EXPECT_EQ(p.cursor, 1'000'000'000'480u);
  Pace q(RATE);
  EXPECT_FALSE(q.tick(5, std::numeric_limits<std::uint64_t>::max() - 10, 480)) << "overflow";
  EXPECT_EQ(q.rejects, 1u);
  EXPECT_FALSE(q.cursor);
  EXPECT_FALSE(q.tick(5, 0, 0)) << "no frames";
}

TEST(Pace, PeriodChangesAfterThreeTicksOrOneVeryLongOne) {
  Stream s;
  s.next(480);
  s.next(480);
  s.next(512);
  EXPECT_EQ(s.pace.period, 480u) << "one odd tick";
  s.next(480);
  const std::uint64_t first = s.position;
  s.next(512);
  s.next(512);
  EXPECT_EQ(s.pace.period, 480u);
  s.next(512);
  EXPECT_EQ(s.pace.period, 512u);
  EXPECT_EQ(s.pace.phase, first);
  EXPECT_EQ((*s.pace.cursor - s.pace.phase) % 512, 0u) << "the cursor moved onto the new grid";

  const std::uint64_t at = s.position;
  s.next(4 * 512 + 1);
  EXPECT_EQ(s.pace.period, 2049u) << "more than four periods at once";
  EXPECT_EQ(s.pace.phase, at);
}

TEST(Pace, ServoLocksOnASteadyClock) {
  Stream s;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(s.next(480));
  EXPECT_GE(s.pace.servo.count, 8u);
  EXPECT_TRUE(s.pace.locked());
  // A tick stands for its position at its arrival: one period and the 2 ms delay after the
  // clock time of that position.
  const std::int64_t lag = std::int64_t(clock_time(480, RATE)) + s.delay;
  const std::int64_t now = T0 + std::int64_t(clock_time(s.position, RATE)) + s.delay;
  EXPECT_NEAR(double(s.pace.position_at(now)), double(s.position - 480), 2.0);
  const auto T = clock_time(s.position + 4800, RATE);
  EXPECT_NEAR(double(s.pace.host_at(T)), double(T0 + std::int64_t(T) + lag), 2.0);
}

TEST(Pace, AClockStepIsTakenOnTheThirdWindowThatAgrees) {
  Stream s;
  for (int i = 0; i < 60; ++i) s.next(480);
  ASSERT_TRUE(s.pace.locked());
  const auto count = s.pace.servo.count;
  const auto base = s.pace.base;
  // Window length: 4 × 10 ms; every window closes on the tick after 40 ms. Arrivals now come
  // 300 µs earlier: the clock end's time stepped forward against the host's.
  std::vector<std::size_t> counts;
  while (s.pace.base == base && counts.size() < 40) {
    s.next(480, -300'000);
    counts.push_back(s.pace.servo.count);
  }
  EXPECT_NE(s.pace.base, base);
  EXPECT_NEAR(double(s.pace.base - base), 300'000.0, 1.0);
  // Held back twice (no points added), then three points at once.
  EXPECT_EQ(s.pace.servo.count, std::min<std::size_t>(count + 3, 256));
  std::size_t held = 0;
  for (auto c : counts) held += c == count;
  EXPECT_GE(held, 8u) << "two windows of four ticks were held back";
  EXPECT_NEAR(s.pace.servo.at(T0), 0.0, 20'000.0);
}

TEST(Pace, AnOutlierWindowIsHeldBackAndForgotten) {
  Stream s;
  for (int i = 0; i < 60; ++i) s.next(480);
  const auto count = s.pace.servo.count;
  const auto base = s.pace.base;
  for (int i = 0; i < 5; ++i) s.next(480, -300'000);  // one window off the line
  for (int i = 0; i < 20; ++i) s.next(480);           // back on it
  EXPECT_EQ(s.pace.base, base);
  EXPECT_GT(s.pace.servo.count, count);
  EXPECT_EQ(s.pace.candidate_count, 0u);
}

TEST(Pace, TwoWideWindowsMakeItJitteryAndAcceptanceFallsBackToTheElapsedBound) {
  Stream s;
  for (int i = 0; i < 60; ++i) s.next(480);
  ASSERT_FALSE(s.pace.jittery);
  // Alternate 0 and 600 µs of extra delay for two windows.
  for (int i = 0; i < 10; ++i) s.next(480, (i % 2) * 600'000);
  for (int i = 0; i < 3; ++i) s.next(480);
  EXPECT_TRUE(s.pace.jittery);
  EXPECT_FALSE(s.pace.locked());
  // Elapsed bound: highest + frames in the time since the last tick + a tenth of a second.
  const std::int64_t now = s.pace.last_arrival;
  const std::uint64_t bound = s.pace.highest + 4800;
  EXPECT_FALSE(s.pace.tick(now, bound + 1, 480));
  EXPECT_EQ(s.pace.rejects, 1u);
  EXPECT_TRUE(s.pace.tick(now, bound, 480));
  EXPECT_EQ(s.pace.rejects, 0u);
}

TEST(Pace, LockedAcceptanceUsesThePrediction) {
  Stream s;
  for (int i = 0; i < 60; ++i) s.next(480);
  ASSERT_TRUE(s.pace.locked());
  // A tick far beyond both the prediction and the elapsed bound is rejected; rejects count.
  const std::int64_t now = s.pace.last_arrival + 1'000'000;
  for (std::uint32_t i = 1; i <= 8; ++i) {
    EXPECT_FALSE(s.pace.tick(now, s.position + 48000, 480));
    EXPECT_EQ(s.pace.rejects, i);
  }
  EXPECT_TRUE(s.next(480));
  EXPECT_EQ(s.pace.rejects, 0u);
}

TEST(Pace, ASteepLineIsNotTrustedForTiming) {
  Pace p(RATE);
  for (int i = 0; i < 20; ++i) p.servo.push(i * 1'000'000, 0.2 * i * 1'000'000);
  EXPECT_NEAR(p.servo.slope, 0.2, 1e-9);
  EXPECT_FALSE(p.locked());
  p.servo = Servo{};
  for (int i = 0; i < 20; ++i) p.servo.push(i * 1'000'000, 1e-4 * i * 1'000'000);
  EXPECT_TRUE(p.locked());
}

TEST(Servo, FitsALineAndKeepsTheLast256Points) {
  Servo s;
  s.push(100, 5.0);
  EXPECT_EQ(s.slope, 0.0) << "one point";
  EXPECT_EQ(s.at(100), 5.0);
  for (int i = 0; i < 300; ++i) s.push(1000 + i * 1000, i < 44 ? 1e9 : 3.0 + 0.5 * (1000 + i * 1000));
  EXPECT_EQ(s.count, 256u);
  EXPECT_NEAR(s.slope, 0.5, 1e-9) << "the first 44 points are gone";
  EXPECT_NEAR(s.at(10'000), 5003.0, 1e-6);
}

}  // namespace
