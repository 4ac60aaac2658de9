// Reflection fits and their removal on display-grid curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/ui/tf_plot/reflections.hpp"
#include "tests/ui/tf_plot/grid_curves.hpp"

namespace ui::tf_plot {
namespace {

using engine::tf::Arrival;

// Largest magnitude over the half-open range from..to, or 0 when it is empty. A NaN entry is
// passed over, because std::max keeps its first argument when the comparison is false.
float max_abs(const std::vector<float>& v, std::size_t from, std::size_t to) {
  float m = 0;
  for (std::size_t i = from; i < to; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

TEST(PlotReflections, NothingAfterTheStrongestLeavesTheCurve) {
  const auto curve = plot_test::comb(1, 0.5f);
  // There is nothing to remove without an arrival later than the strongest: an empty list, a
  // single arrival, and one where the others come at 3 ms, like the strongest, or at 1 ms.
  const std::vector<std::vector<Arrival>> cases = {
      {}, {{3, 0}}, {{3, 0}, {3, -6}, {1, -3}},  // same time as the strongest, or before it
  };
  for (const auto& arrivals : cases) {
    const auto r = reflections_out(curve, arrivals, 0.5f);
    EXPECT_EQ(r.cleaned, curve);
    // The result keeps one row of fits per arrival in list order, even for arrivals that were not
    // fitted, so indexes into both lists agree.
    EXPECT_EQ(r.fits.size(), arrivals.size());
    for (const auto& fits : r.fits)
      EXPECT_TRUE(std::all_of(fits.begin(), fits.end(), [](Fit f) { return f == Fit{}; }));
    const auto db = reflection_db(curve, arrivals, 0.5f);
    EXPECT_EQ(db, std::vector<float>(curve.size(), 0.0f));
  }
}

TEST(PlotReflections, OneMillisecondReflectionIsFittedAndTakenOut) {
  const auto& f = engine::tf::point_freq();
  const auto curve = plot_test::comb(1, 0.3f, -4);
  // Only the delay after the strongest arrival counts: 1.5 - 0.5 = 1 ms, which matches the comb's
  // delay although neither arrival is at time 0.
  const std::vector<Arrival> arrivals = {{0.5f, 0}, {1.5f, -10}};  // 1 ms after the strongest
  const auto r = reflections_out(curve, arrivals, 0.5f);
  ASSERT_EQ(r.fits.size(), 2u);
  const auto& fits = r.fits[1];
  EXPECT_TRUE(std::all_of(r.fits[0].begin(), r.fits[0].end(), [](Fit x) { return x == Fit{}; }));
  // These two bracket the fitted points. A point left out holds a default Fit, and 0 in first
  // means that none has been found yet.
  std::size_t first = 0, last = 0;
  for (std::size_t k = 0; k < fits.size(); ++k) {
    if (fits[k] == Fit{}) continue;
    if (first == 0) first = k;
    last = k;
  }
  // The fit starts at the first grid point at or above 250 Hz, so the point before it must lie
  // below.
  EXPECT_GE(f[first], 250.0f);
  EXPECT_LT(f[first - 1], 250.0f);
  EXPECT_NEAR(f[last], 8900.0f, 300.0f);
  EXPECT_TRUE(std::all_of(fits.begin() + last + 1, fits.end(), [](Fit x) { return x == Fit{}; }));

  // Where the comb was fitted well inside the band, the cleaned curve is nearly flat.
  std::vector<float> error(curve.size());
  // The comb was built around -4 dB. Adding 4 leaves only the deviation from a flat curve.
  for (std::size_t k = 0; k < curve.size(); ++k) error[k] = r.cleaned[k].mag_db + 4;
  // The check covers the grid points from two thirds to five sixths of the way up, which keeps it
  // away from the ends of the fitted range, where the fit has fewer neighbours to work with.
  const std::size_t lo = engine::tf::GRID_POINTS * 2 / 3, hi = engine::tf::GRID_POINTS * 5 / 6;
  float depth = 0;
  for (std::size_t k = lo; k < hi; ++k) depth = std::max(depth, std::fabs(curve[k].mag_db + 4));
  EXPECT_GT(depth, 2.0f);
  // The bound scales with the ripple: where the comb strays by 3 dB, the cleaned curve may stray
  // by less than 1 dB.
  EXPECT_LT(max_abs(error, lo, hi), depth / 3);

  const auto db = reflection_db(curve, arrivals, 0.5f);
  ASSERT_EQ(db.size(), curve.size());
  for (std::size_t k = 0; k < curve.size(); ++k)
    EXPECT_FLOAT_EQ(db[k], r.cleaned[k].mag_db - curve[k].mag_db);
}

TEST(PlotReflections, AFullNotchIsNeverTakenOutWhole) {
  // A ripple deeper than a neper is removed with a ratio of 0.95: levels stay finite.
  const auto curve = plot_test::comb(2, 0.99f);
  const auto r = reflections_out(curve, std::vector<Arrival>{{0, 0}, {2, -1}}, 0.5f);
  bool capped = false;
  for (std::size_t k = 0; k < curve.size(); ++k) {
    EXPECT_TRUE(std::isfinite(r.cleaned[k].mag_db)) << k;
    // Amplitudes are ripple heights in dB, and one of a neper, about 8.69 dB, stands for a ratio
    // of 1. The test needs at least one such point, or the limit would not have been exercised.
    capped = capped || r.fits[1][k].amplitude >= DB_PER_NEPER;
  }
  EXPECT_TRUE(capped);
  // 20 dB would be a ratio of about 2.3, so it is cut to 0.95. At phase 0 the reflection adds
  // fully, the level is 1.95 times too high, and the correction is about -5.8 dB.
  EXPECT_FLOAT_EQ(removal_db({20, 0}, 1000, 0), -20 * std::log10(1.95f));
}

TEST(PlotReflections, GatedPointsAreCorrectedButNotFitted) {
  auto curve = plot_test::comb(1, 0.3f);
  const auto full = reflections_out(curve, std::vector<Arrival>{{0, 0}, {1, -10}}, 0.5f);
  // A coherence of 0.1 is under the threshold of 0.5 passed below, which shuts out the points 150
  // to 155.
  for (std::size_t k = 150; k < 156; ++k) curve[k].coherence = 0.1f;
  const auto gated = reflections_out(curve, std::vector<Arrival>{{0, 0}, {1, -10}}, 0.5f);
  EXPECT_NE(gated.cleaned[152].mag_db, curve[152].mag_db);  // corrected
  // Point 160 is itself not gated, but its fit draws on neighbours that are, so leaving those out
  // changes its value.
  EXPECT_NE(gated.fits[1][160], full.fits[1][160]);         // fitted without the gated points
}

TEST(PlotReflections, StrongerReflectionFirstAndEqualOnesInListOrder) {
  const auto curve = plot_test::comb(1, 0.3f);
  const std::vector<Arrival> a = {{0, 0}, {1, -10}, {2.5f, -10}};
  // The list order is turned round and the 1 ms reflection is made 0.01 dB stronger, so it is
  // still fitted first, this time because of its level.
  const std::vector<Arrival> b = {{0, 0}, {2.5f, -10}, {1, -9.99f}};
  const auto first = reflections_out(curve, a, 0.5f);
  // Fitted first on the untouched curve: the same fit as when it is the only reflection.
  const auto alone = reflections_out(curve, std::vector<Arrival>{{0, 0}, {1, -10}}, 0.5f);
  EXPECT_EQ(first.fits[1], alone.fits[1]);
  const auto second = reflections_out(curve, b, 0.5f);
  EXPECT_EQ(second.fits[2], alone.fits[1]);
  // The weaker reflection is fitted on what the first removal left, so its fit differs from the
  // one it gets alone.
  EXPECT_NE(second.fits[1], reflections_out(curve, std::vector<Arrival>{{0, 0}, {2.5f, -10}}, 0.5f).fits[1]);
}

TEST(PlotReflections, ACurveOutOfFrequencyOrderIsFittedAlike) {
  const auto curve = plot_test::comb(1, 0.3f);
  const std::vector<Arrival> a = {{0, 0}, {1, -10}};
  const auto sorted = reflections_out(curve, a, 0.5f);
  const std::vector<engine::tf::Point> reversed(curve.rbegin(), curve.rend());
  const auto r = reflections_out(reversed, a, 0.5f);
  for (std::size_t k = 0; k < curve.size(); ++k) {
    const auto& want = sorted.fits[1][k];
    // Fits are returned in the order of the given curve, so point k of the sorted one is found at
    // size - 1 - k.
    const auto& got = r.fits[1][curve.size() - 1 - k];
    EXPECT_NEAR(got.amplitude, want.amplitude, 1e-3f) << k;
    // The phase of a ripple with almost no amplitude is arbitrary, so it is compared only above
    // 0.1 dB.
    if (want.amplitude > 0.1f) { EXPECT_NEAR(got.phase, want.phase, 1e-3f) << k; }
  }
}

TEST(PlotReflections, LevelsThatAreNotNumbers) {
  const auto curve = plot_test::comb(1, 0.3f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN level is the strongest (total order); the others are ordered around it safely.
  std::vector<Arrival> a = {{0, 0}, {1, nan}, {2, -3}, {3, nan}, {4, -1}};
  const auto r = reflections_out(curve, a, 0.5f);
  // The two NaN levels tie, and the later one wins. Arrival 1 is then earlier than the strongest
  // and gets no fit, while arrival 4 comes 1 ms after it and does.
  EXPECT_EQ(strongest(a), 3u);
  ASSERT_EQ(r.fits.size(), a.size());
  EXPECT_TRUE(std::all_of(r.fits[1].begin(), r.fits[1].end(), [](Fit x) { return x == Fit{}; }));
  EXPECT_TRUE(std::any_of(r.fits[4].begin(), r.fits[4].end(), [](Fit x) { return x != Fit{}; }));
}

TEST(PlotReflections, OnlyTheSixteenStrongestAreFitted) {
  const auto curve = plot_test::comb(1, 0.3f);
  std::vector<Arrival> a = {{0, 0}};
  // Each reflection is 1 dB weaker and 0.37 ms later than the one before, so list order is also
  // order of strength, and entries 17 to 20 are the ones left out.
  for (int i = 0; i < 20; ++i) a.push_back({1.0f + 0.37f * i, -1.0f - i});
  const auto r = reflections_out(curve, a, 0.5f);
  auto fitted = [&](std::size_t i) {
    return std::any_of(r.fits[i].begin(), r.fits[i].end(), [](Fit x) { return x != Fit{}; });
  };
  for (std::size_t i = 1; i <= 16; ++i) EXPECT_TRUE(fitted(i)) << i;
  for (std::size_t i = 17; i <= 20; ++i) EXPECT_FALSE(fitted(i)) << i;
}

}  // namespace
}  // namespace ui::tf_plot
