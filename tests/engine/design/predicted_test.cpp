// A trace through a strip, and the predicted sum of several sources at one position.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "src/engine/design/predicted_sum.hpp"
#include "src/engine/design/processed.hpp"
#include "src/engine/tf/grid.hpp"
#include "tests/engine/design/reference_filter.hpp"

namespace {

using namespace engine::design;
using engine::tf::GridValue;
using engine::trace::Trace;
using reference::Cd;

// Checks what a strip does to a measured trace, and how several processed traces add up to one
// predicted trace. The traces are synthetic, and the expected values are worked out here in double
// precision from gain, delay and the reference filters, point by point on the shared grid. The
// single-trace tests come first because the sum tests build on them: one pair must equal
// `processed_with`, and further pairs add level, arrival time, confidence weighting and EQ.
constexpr double PI = std::numbers::pi;
const auto& grid = engine::tf::point_freq();

// A measured-looking trace: magnitude and phase wander over the grid, confidence over the gate
// except at every fifth point. A trace of fewer points is cut after it is made, since making
// one reads the whole grid.
Trace measured(std::string source, std::uint64_t delay_samples = 0, std::size_t points = 240) {
  std::vector<GridValue> v(engine::tf::GRID_POINTS);
  // Magnitude stays between 0.1 and 0.9, never zero, so tests may divide by a point. Points 0, 5,
  // 10 and so on get confidence 0.1, below the gate of 0.3; the rest start at 0.8.
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = {std::polar(0.5f + 0.4f * std::sin(0.07f * i), 0.11f * i), i % 5 == 0 ? 0.1f : 0.8f + 0.001f * i};
  Trace t = Trace::make("Capture", 48000, delay_samples, v, 0.3f);
  t.h.resize(points);
  t.confidence.resize(points);
  t.source = std::move(source);
  t.position = "FOH";
  t.used = false;
  return t;
}

Cd value(const Trace& t, std::size_t i) { return {t.h[i].first, t.h[i].second}; }

// Complex values equal to single-precision rounding of their size.
void expect_close(Cd got, Cd want, const std::string& what) {
  // The tolerance is relative above magnitude 1 and a fixed 2e-5 below it, so small values near a
  // filter's stop band are not held to an impossible precision.
  EXPECT_LE(std::abs(got - want), 2e-5 * std::max(std::abs(want), 1.0)) << what;
}

TEST(ProcessedTrace, NeutralStripKeepsTheTrace) {
  const Trace t = measured("Left");
  const Trace p = processed_with(t, Source::make("Left"), false);
  // Exact equality: a strip that changes nothing must not even add rounding.
  EXPECT_EQ(p.h, t.h);
  EXPECT_EQ(p.confidence, t.confidence);
  EXPECT_EQ(p.points, t.points);
  EXPECT_EQ(p.name, "Capture");
  EXPECT_EQ(p.source, "Left");
  EXPECT_EQ(p.position, "FOH");
  EXPECT_EQ(p.fs, 48000u);
  EXPECT_EQ(p.gate, 0.3f);
  EXPECT_FALSE(p.used);
  EXPECT_EQ(p.n, 0u);
}

TEST(ProcessedTrace, GainPolarityFiltersAndDelay) {
  const Trace t = measured("Sub");
  Source s = Source::make("Sub");
  s.gain_db = -6;
  s.invert = true;
  s.delay_ms = 2.5f;
  s.hp = {true, Filter{}.kind, 24, 30};
  s.lp = {true, FilterKind::Butterworth, 18, 120};
  // With false the strip's filters must be ignored although they are on; gain, polarity and delay
  // apply either way.
  for (bool filters : {false, true}) {
    const Trace p = processed_with(t, s, filters);
    ASSERT_EQ(p.h.size(), 240u);
    for (std::size_t i = 0; i < 240; ++i) {
      const double f = grid[i];
      const Cd h = filters ? reference::filter(s.hp, false, f) * reference::filter(s.lp, true, f) : Cd(1.0);
      // The minus is the inverted polarity, -6 dB is a factor of about 0.501, and 2.5 ms enters as
      // 0.0025 s, giving a phase lag that grows with frequency.
      const Cd want =
          -std::pow(10.0, -6.0 / 20.0) * value(t, i) * h * std::polar(1.0, -2.0 * PI * f * 0.0025);
      expect_close(value(p, i), want, "point " + std::to_string(i));
      EXPECT_EQ(p.confidence[i], t.confidence[i]);
    }
  }
}

TEST(ProcessedTrace, OneMillisecondTurnsThePhaseByItsExactAmount) {
  const Trace t = measured("Left");
  Source s = Source::make("Left");
  s.delay_ms = 1;
  const Trace p = processed_with(t, s, false);
  // At f(120) = 641.66 Hz the lag is 360 * 0.64166 = 231.0 degrees.
  for (std::size_t i : {120u, 0u, 239u}) {
    // Dividing by the input cancels the trace's own phase and leaves the turn made by the strip.
    const double turn = std::arg(value(p, i) / value(t, i)) * 180.0 / PI;
    const double want = std::remainder(-360.0 * grid[i] * 1e-3, 360.0);
    // The difference is folded into -180 to 180 degrees, so angles on either side of the wrap,
    // such as 179.99 and -179.99, count as close.
    EXPECT_NEAR(std::remainder(turn - want, 360.0), 0.0, 0.01) << i;
    EXPECT_NEAR(std::abs(value(p, i)), std::abs(value(t, i)), 1e-6);
  }
  EXPECT_NEAR(std::remainder(-360.0 * grid[120] * 1e-3, 360.0), 129.0, 0.05);  // -231 degrees
}

TEST(ProcessedTrace, ATraceShortOfTheGridIsPaddedWithNothingTrusted) {
  const Trace t = measured("Left", 0, 100);
  const Trace p = processed_with(t, Source::make("Left"), true);
  ASSERT_EQ(p.h.size(), 240u);
  ASSERT_EQ(p.points.size(), 240u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(p.h[i], t.h[i]);
  for (std::size_t i = 100; i < 240; ++i) {
    // The padding has zero value and zero confidence, so it falls below the gate of 0.3.
    EXPECT_EQ(p.h[i], (std::pair<float, float>{0, 0}));
    EXPECT_EQ(p.confidence[i], 0.0f);
  }
}

TEST(PredictedSum, NoPairsNoSum) { EXPECT_FALSE(sum_of({}, false).has_value()); }

TEST(PredictedSum, OnePairIsTheProcessedTraceWithinItsGate) {
  const Trace t = measured("Left");
  Source s = Source::make("Left");
  s.gain_db = 3;
  s.delay_ms = 0.7f;
  s.hp = {true, FilterKind::LinkwitzRiley, 24, 80};
  const std::vector<Played> pairs = {{s, t}};
  // The flag here is for the EQ. The strip's filters are always part of the sum, which is why the
  // comparison below passes true to `processed_with`.
  const auto sum = sum_of(pairs, false);
  ASSERT_TRUE(sum.has_value());
  const Trace p = processed_with(t, s, true);
  EXPECT_EQ(sum->name, "Predicted");
  EXPECT_EQ(sum->source, "Predicted");
  EXPECT_EQ(sum->position, "FOH");
  EXPECT_EQ(sum->gate, 0.3f);
  for (std::size_t i = 0; i < 240; ++i) {
    // A point below its trace's gate adds nothing; with no other source to fill it, the sum is
    // zero there with no confidence.
    if (t.confidence[i] < t.gate) {
      EXPECT_EQ(sum->h[i], (std::pair<float, float>{0, 0})) << i;
      EXPECT_EQ(sum->confidence[i], 0.0f) << i;
      continue;
    }
    expect_close(value(*sum, i), value(p, i), "point " + std::to_string(i));
    EXPECT_NEAR(sum->confidence[i], t.confidence[i], 1e-6) << i;
  }
}

TEST(PredictedSum, TwoEqualSourcesAddSixDecibels) {
  const Trace t = measured("Left");
  const Source s = Source::make("Left");
  const std::vector<Played> pairs = {{s, t}, {s, t}};
  const auto sum = sum_of(pairs, false);
  ASSERT_TRUE(sum.has_value());
  // Starting at 1 in steps of 5 visits 1, 6, 11 and so on, which avoids the points below the gate.
  for (std::size_t i = 1; i < 240; i += 5) {
    // Two equal signals in phase double the amplitude: 20 * log10(2) = 6.0206 dB.
    EXPECT_NEAR(sum->points[i].mag_db - t.points[i].mag_db, 6.0206, 1e-4) << i;
    EXPECT_NEAR(sum->confidence[i], t.confidence[i], 1e-6) << i;
  }
}

TEST(PredictedSum, MeasuredArrivalsOffsetTheSources) {
  // The second source was measured 48 samples later at 48 kHz: it adds 1 ms late.
  const Trace first = measured("Left", 1000);
  const Trace second = measured("Right", 1048);
  const Source left = Source::make("Left");
  Source right = Source::make("Right");
  right.delay_ms = 0.5f;  // and its strip delays it half a millisecond more
  const std::vector<Played> pairs = {{left, first}, {right, second}};
  const auto sum = sum_of(pairs, false);
  ASSERT_TRUE(sum.has_value());
  // The sum is timed from the first pair's arrival, also the earlier one; the second source's lag
  // is then 48 / 48000 s plus 0.5 ms, the 1.5e-3 below.
  EXPECT_EQ(sum->delay_samples, 1000u);
  for (std::size_t i = 1; i < 240; i += 5) {
    const Cd want = value(first, i) * (1.0 + std::polar(1.0, -2.0 * PI * grid[i] * 1.5e-3));
    expect_close(value(*sum, i), want, "point " + std::to_string(i));
  }
}

TEST(PredictedSum, ConfidenceFollowsHowLoudEachSourcePlays) {
  Trace quiet = measured("Sub");
  Trace loud = measured("Top");
  // Both values stay above the gate of 0.3, so every point of both traces takes part and only the
  // weighting decides.
  for (auto& c : quiet.confidence) c = 0.4f;
  for (auto& c : loud.confidence) c = 0.9f;
  Source sub = Source::make("Sub");
  sub.lp = {true, FilterKind::LinkwitzRiley, 24, 100};
  const Source top = Source::make("Top");
  const std::vector<Played> pairs = {{sub, quiet}, {top, loud}};
  const auto sum = sum_of(pairs, false);
  ASSERT_TRUE(sum.has_value());
  EXPECT_NEAR(sum->confidence[engine::tf::GRID_POINTS - 40], 0.9f, 1e-3f);  // about 10 kHz
  // The traces share their magnitudes, and the 100 Hz low pass barely touches 20 Hz, so the
  // weights are equal: (0.4 + 0.9) / 2 = 0.65. Near 10 kHz the sub is filtered away and 0.9
  // remains.
  EXPECT_NEAR(sum->confidence[0], 0.65f, 0.01f);                            // 20 Hz: both play at full level
}

TEST(PredictedSum, WithEqTheStripsEqAtTheTracesPosition) {
  const Trace t = measured("Left");
  Source s = Source::make("Left");
  s.bands = {{1000, -6, 2, true, engine::eqfit::BandKind::Peak}};
  // The zone carries the trace's position, "FOH", so its band applies on top of the strip's own;
  // the expected EQ is the product of the two.
  Zone z{"FOH", {{4000, 3, 1, true, engine::eqfit::BandKind::Peak}}, true, {}};
  s.zones = {z};
  const std::vector<Played> pairs = {{s, t}};
  const auto with = sum_of(pairs, true);
  const auto without = sum_of(pairs, false);
  ASSERT_TRUE(with && without);
  for (std::size_t i = 1; i < 240; i += 5) {
    const Cd eq = reference::band(s.bands[0], grid[i]) * reference::band(z.bands[0], grid[i]);
    expect_close(value(*with, i), value(*without, i) * eq, "point " + std::to_string(i));
    // The EQ changes the level but not the confidence, as a lone source has nothing to be weighed
    // against.
    EXPECT_EQ(with->confidence[i], without->confidence[i]);
  }
}

TEST(PredictedSum, ATraceShortOfTheGridIsLeftOut) {
  const Trace whole = measured("Left");
  Trace shortened = measured("Right", 0, 120);
  // A gate unlike the other trace's, and first in the list, so the check on the sum's gate would
  // show any influence of the trace left out.
  shortened.gate = 0.01f;
  const Source s = Source::make("Left");
  const std::vector<Played> both = {{s, shortened}, {s, whole}};
  const std::vector<Played> alone = {{s, whole}};
  const auto sum = sum_of(both, false);
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(sum->h, sum_of(alone, false)->h);
  EXPECT_EQ(sum->gate, whole.gate);
  const std::vector<Played> only_short = {{s, shortened}};
  EXPECT_FALSE(sum_of(only_short, false).has_value());
}

}  // namespace
