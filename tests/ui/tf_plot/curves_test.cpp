// Smoothing, the level offset and the stacking of arrival labels.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "src/ui/tf_plot/curves.hpp"
#include "src/ui/tf_plot/mapping.hpp"
#include "tests/ui/tf_plot/grid_curves.hpp"

namespace ui::tf_plot {
namespace {

using engine::tf::Arrival;
using engine::tf::Point;

std::vector<Point> spike_at(std::size_t at, float db, float c = 1) {
  auto p = plot_test::flat(0, c);
  p[at].mag_db = db;
  return p;
}

TEST(PlotSmooth, CopiesWhenThereIsNothingToSmooth) {
  const std::vector<Point> two = {{20, 1, 2, 1}, {40, 9, 3, 1}};
  EXPECT_EQ(smooth(two, 3), two);
  EXPECT_TRUE(smooth({}, 3).empty());
  const auto grid = spike_at(100, 90);
  EXPECT_EQ(smooth(grid, 0), grid);
}

// A 90 dB spike on a 0 dB grid spreads over the window: 90 / (points averaged) inside it.
TEST(PlotSmooth, HalfWidthOnTheDisplayGrid) {
  const std::pair<std::uint8_t, int> cases[] = {{1, 12}, {2, 6},  {3, 4},  {4, 3},  {6, 2},
                                                {8, 1},  {12, 1}, {24, 1}, {255, 1}};
  for (auto [n, h] : cases) {
    const auto s = smooth(spike_at(120, 90), n);
    const int width = 2 * h + 1;
    EXPECT_FLOAT_EQ(s[120].mag_db, 90.0f / width) << int(n);
    EXPECT_FLOAT_EQ(s[120 + h].mag_db, 90.0f / width) << int(n);
    EXPECT_EQ(s[120 + h + 1].mag_db, 0) << int(n);
    EXPECT_EQ(s[120].phase_deg, 0);
  }
}

TEST(PlotSmooth, WindowShrinksAtTheEndsAndWeightsByCoherence) {
  auto first = smooth(spike_at(0, 50), 3);
  EXPECT_FLOAT_EQ(first[0].mag_db, 10);  // indexes 0 ... 4
  EXPECT_FLOAT_EQ(first[4].mag_db, 50.0f / 9);

  auto p = plot_test::flat(0, 0.3f);
  p[120] = {p[120].freq, 12, 0, 0.9f};
  const auto s = smooth(p, 3);
  EXPECT_FLOAT_EQ(s[120].mag_db, 12 * 0.9f / (0.9f + 8 * 0.3f));

  const auto silent = spike_at(120, 40, 0);  // no coherence anywhere: each point keeps its level
  EXPECT_EQ(smooth(silent, 3), silent);
}

TEST(PlotMagOffset, PercentileFloorAndCoherenceWeights) {
  EXPECT_EQ(mag_offset(plot_test::flat(5, 0.1f), 0.5f), (std::pair{0.0f, 0.0f}));

  auto ramp = plot_test::grid_curve([](float) { return 0.0f; }, [](float) { return 0.0f; });
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i].mag_db = static_cast<float>(i) / 20;
  // The floor is the level at index 227 (11.35 dB) minus 20 dB: every point counts.
  auto [level, weight] = mag_offset(ramp, 0.5f);
  EXPECT_NEAR(level, 5.975f, 1e-4);
  EXPECT_FLOAT_EQ(weight, 240);
  // Levels 0 ... 23.9 dB: the floor is 22.7 - 20 dB, so the 27 points below 2.7 dB are left
  // out, and 2.7 itself, which in float lies just below that floor.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i].mag_db = static_cast<float>(i) / 10;
  EXPECT_FLOAT_EQ(mag_offset(ramp, 0.5f).second, 212);

  // A narrow deep notch and a few points far below the loud end do not count at all.
  auto notched = plot_test::flat(-6);
  for (std::size_t i = 50; i < 60; ++i) notched[i].mag_db = -40;
  notched[10].mag_db = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(mag_offset(notched, 0.5f).first, -6);
  EXPECT_FLOAT_EQ(mag_offset(notched, 0.5f).second, 229);

  // Weighted by coherence: 0.9 counts three times as much as 0.3.
  auto two = plot_test::flat(0, 0);
  two[0] = {two[0].freq, 0, 0, 0.9f};
  two[1] = {two[1].freq, 4, 0, 0.3f};
  EXPECT_FLOAT_EQ(mag_offset(two, 0.2f).first, 1);
}

TEST(PlotMagOffset, MinusInfinityCountsWhenNothingIsFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  auto p = plot_test::flat(-inf);
  auto [level, weight] = mag_offset(p, 0.5f);
  EXPECT_EQ(level, -inf);
  EXPECT_FLOAT_EQ(weight, 240);
}

// Arrival at x drawing units in a view of span 40 ms.
Arrival at_x(float x) { return {x / 1000 * 42 - 2, 0}; }

TEST(PlotLane, OverlapsStackLabels) {
  struct Case {
    std::vector<float> xs;
    std::vector<std::size_t> lanes;
  };
  const Case cases[] = {
      {{500}, {0}},
      {{100, 189}, {0, 1}},
      {{100, 190.5f}, {0, 0}},
      {{100, 150, 170}, {0, 1, 2}},
      {{100, 300, 150, 350}, {0, 0, 1, 1}},
      {{100, 185, 270}, {0, 1, 2}},  // the third overlaps only the second, which is in lane 1
  };
  for (const auto& c : cases) {
    std::vector<Arrival> a;
    for (float x : c.xs) a.push_back(at_x(x));
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(lane(a, i, 40), c.lanes[i]) << i << " of " << a.size();
  }
}

TEST(PlotLane, SixtyFourOverlappingArrivals) {
  std::vector<Arrival> a(64, Arrival{1.0f, -6});
  EXPECT_EQ(lane(a, 63, 40), 63u);
}

}  // namespace
}  // namespace ui::tf_plot
