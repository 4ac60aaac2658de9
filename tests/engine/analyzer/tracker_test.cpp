// The delay search's offers and the tracker's decisions on results made here.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "src/engine/analyzer/delay_search.hpp"
#include "src/engine/analyzer/tracker.hpp"

namespace an = engine::analyzer;
using engine::tf::FoundDelay;

namespace {

// Hand-made results go into the search and the tracker, and each answer is compared, with no audio
// or threads involved. Offsets are in samples, 48 to the millisecond, around one current delay.
// Tracker tests first build a baseline from three good results, then observe further ones; the
// drift test also calls count() between them to move time on.
constexpr std::uint32_t FS = 48000;
constexpr std::size_t DELAY = 1000;

// A result `x` samples off a baseline of 0 at the delay above.
std::optional<FoundDelay> off(std::int64_t x, float q = 20) {
  // The sum is made in signed arithmetic so that a negative x works; x must stay at or above
  // -1000, or the cast back wraps to a huge delay.
  return FoundDelay{static_cast<std::size_t>(static_cast<std::int64_t>(DELAY) + x), q};
}

// A tracker whose baseline is 0, its quality average 20.
an::Tracker locked() {
  an::Tracker t(FS);
  // Three results are what it takes to set a baseline; their actions are not checked here.
  for (int i = 0; i < 3; ++i) t.observe(off(0), DELAY);
  return t;
}

}  // namespace

TEST(DelaySearch, OnlyABetterAndTrustedResultIsOffered) {
  an::DelaySearch s;
  s.start();
  EXPECT_FALSE(s.offer(FoundDelay{100, 5}));
  EXPECT_FALSE(s.offer(FoundDelay{100, 5.5f}));
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.best_quality, 5.5f);
  // A result worse than the best so far leaves best_quality alone, so it stays at 5.5 and does not
  // fall to 5.2.
  EXPECT_FALSE(s.offer(FoundDelay{90, 5.2f}));
  EXPECT_EQ(s.best_quality, 5.5f);
  EXPECT_TRUE(s.offer(FoundDelay{100, 7}));
  EXPECT_EQ(s.found, 100u);
  EXPECT_EQ(s.best_quality, 7.0f);

  s.start();
  EXPECT_TRUE(s.offer(FoundDelay{240, 8}));
  // Quality 7 was enough for an offer above, but here 8 is already held, so the earlier lag of 240
  // stays.
  EXPECT_FALSE(s.offer(FoundDelay{480, 7}));
  EXPECT_FALSE(s.offer(std::nullopt));
  EXPECT_EQ(s.found, 240u);
  s.stop();
  EXPECT_FALSE(s.finding || s.requested || s.found);
  // Stopping clears the flags and the found lag but keeps the quality of the last best result.
  EXPECT_EQ(s.best_quality, 8.0f);
}

TEST(Tracker, DecidesEachResultByItsOffsetAndQuality) {
  using namespace an::action;
  struct Step {
    std::optional<FoundDelay> result;
    // Empty when there was no result to judge, which differs from Ignore, the answer to a result
    // that was turned down.
    std::optional<an::Action> want;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // The drift median covers only results after the lock: 30, then 30 and -10 (the upper of the
  // two, 30), then 20 in the middle. A jump needs a second result close to the one before: 100
  // then 103 confirms, 100 then 110 waits again, and 114 confirms against 110.
  const Case cases[] = {
      {"near the lock", {{off(30), Drift{30, 30}}, {off(-10), Drift{30, -10}}, {off(20), Drift{20, 20}}}},
      {"a jump confirmed",
       {{off(100), Pending{}}, {off(103), Follow{DELAY + 103, 103}}, {off(0), Drift{0, 0}}}},
      {"a jump that moved on",
       {{off(100), Pending{}}, {off(110), Pending{}}, {off(114), Follow{DELAY + 114, 114}}}},
      {"a weak result forgets the jump",
       {{off(100), Pending{}}, {off(100, 6), Ignore{}}, {off(100), Pending{}}}},
      {"no result forgets the jump",
       {{off(100), Pending{}}, {std::nullopt, std::nullopt}, {off(100), Pending{}}}},
      {"a jump needs half the usual quality", {{off(300, 9.9f), Ignore{}}, {off(300, 10), Pending{}}}},
      {"far and weak is ignored, near and weak still drifts",
       {{off(241, 9), Ignore{}}, {off(240, 7), Drift{240, 240}}}},
  };
  for (const auto& c : cases) {
    auto t = locked();
    // DELAY is passed even after a Follow, so off(0) still means an offset of 0 there.
    for (const auto& s : c.steps) EXPECT_EQ(t.observe(s.result, DELAY), s.want) << c.what;
  }
}

TEST(Tracker, TheBaselineIsTheMedianOfThreeTrustedResults) {
  an::Tracker t(FS);
  // Quality 6 does not count towards the three. If it did, the baseline would already be set two
  // results later.
  EXPECT_EQ(t.observe(off(5, 6), DELAY), an::Action(an::action::Ignore{}));
  EXPECT_EQ(t.observe(off(-120), DELAY), an::Action(an::action::Ignore{}));
  EXPECT_EQ(t.observe(off(-100), DELAY), an::Action(an::action::Ignore{}));
  EXPECT_FALSE(t.baseline());
  // The median of -120, -100 and 400 is -100, so one wild result does not move the baseline.
  EXPECT_EQ(t.observe(off(400), DELAY), an::Action(an::action::Baseline{-100}));
  EXPECT_EQ(t.baseline(), -100);
  // Offsets now count from it.
  EXPECT_EQ(t.observe(off(-90), DELAY), an::Action(an::action::Drift{10, 10}));
  t.clear();
  EXPECT_FALSE(t.baseline());

  // A jump to before the baseline's place follows to a delay of 0.
  for (int i = 0; i < 3; ++i) t.observe(FoundDelay{1200, 20}, 1000);
  EXPECT_EQ(t.baseline(), 200);
  EXPECT_EQ(t.observe(FoundDelay{100, 20}, 1000), an::Action(an::action::Pending{}));
  // The step is 100 - 1000 - 200 = -1100, which would put the delay at -100; the delay is held at
  // 0 while the step keeps its full size.
  EXPECT_EQ(t.observe(FoundDelay{100, 20}, 1000), an::Action(an::action::Follow{0, -1100}));
}

TEST(Tracker, ClockDriftIsTheSlopeOnceFivePointsSpanThirtySeconds) {
  for (const double span : {29.0, 30.0}) {
    auto t = locked();
    // 40 ppm: an offset of 58 samples after 30 s, still within the lock.
    for (int i = 0; i < 5; ++i) {
      // Five points have four gaps, so the last one lies exactly at the span: 0, 7.5, 15, 22.5 and
      // 30 s.
      const double at = span / 4 * i;
      t.observe(off(std::lround(40e-6 * FS * at)), DELAY);
      t.count(static_cast<std::size_t>(span / 4 * FS));
    }
    if (span < 30)
      EXPECT_EQ(t.clock_ppm(), 0.0f);
    else
      EXPECT_NEAR(t.clock_ppm(), 40.0f, 1.0f);
  }
  // A jump clears the points.
  auto t = locked();
  for (int i = 0; i < 6; ++i) {
    t.observe(off(i * 10), DELAY);
    t.count(10 * FS);
  }
  // 10 samples in every 480000 is about 20.8 ppm.
  EXPECT_NEAR(t.clock_ppm(), 1e6 * 10.0 / (10 * FS), 0.5f);
  // 200 is far from the last offset of 50 and of good quality, so it waits as a possible jump, and
  // the old slope is dropped before the jump is confirmed.
  t.observe(off(200), DELAY);
  EXPECT_EQ(t.clock_ppm(), 0.0f);
  EXPECT_TRUE(t.pending());
}

TEST(Tracker, TheLogNamesTheActionAndItsPayload) {
  using namespace an::action;
  EXPECT_EQ(an::action_text(Ignore{}), "Ignore");
  EXPECT_EQ(an::action_text(Baseline{-3}), "Baseline(-3)");
  EXPECT_EQ(an::action_text(Drift{1, -2}), "Drift { median: 1, drift: -2 }");
  EXPECT_EQ(an::action_text(Pending{}), "Pending");
  EXPECT_EQ(an::action_text(Follow{103, 103}), "Follow { delay: 103, step: 103 }");
}
