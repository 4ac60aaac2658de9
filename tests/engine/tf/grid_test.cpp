/*
 * Checks the shared table of 240 logarithmically spaced frequencies, its inverse and its
 * thread-safe creation, and how lists of points compare. Other code indexes layers, bands and
 * points by this table, so its ends and spacing are pinned down here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/records.hpp"

namespace engine::tf {
namespace {

TEST(Grid, EndsAreExactAndInnerPointsAreOnTheLogScale) {
  const auto& f = point_freq();
  EXPECT_EQ(f[0], 20.0f);
  EXPECT_EQ(f[239], 20000.0f);
  const std::pair<std::size_t, float> telling[] = {{1, 20.586f},   {60, 113.28f},  {120, 641.66f},
                                                   {160, 2038.9f}, {200, 6478.7f}, {238, 19430.2f}};
  // Point i is 20 * 1000^(i / 239) Hz; for i = 120 that is 20 * 32.083 = 641.66 Hz.
  for (const auto& [i, hz] : telling) EXPECT_NEAR(f[i], hz, hz * 5e-5) << "point " << i;
  for (std::size_t i = 1; i < f.size(); ++i) EXPECT_NEAR(f[i] / f[i - 1], 1.02932, 1e-4) << "point " << i;
}

TEST(Grid, PositionRoundsBackToTheIndex) {
  const auto& f = point_freq();
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(grid_position(f[i]), static_cast<float>(i), 1e-3);
}

TEST(Grid, ThreadsAskingAtOnceShareOneTable) {
  std::vector<const float*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // t is captured by value because the loop changes it, and each thread writes its own slot, so
    // the vector needs no lock.
    threads.emplace_back([&seen, t] { seen[t] = point_freq().data(); });
  }
  // Joining first makes every slot visible to the comparison below.
  for (auto& th : threads) th.join();
  for (const auto* p : seen) EXPECT_EQ(p, point_freq().data());
}

TEST(Records, PointListsCompareNumerically) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Point> a = {{20, -3, 45, 1}, {20.586f, -2, 40, 0.9f}};
  std::vector<Point> same = a;
  EXPECT_EQ(a, same);

  std::vector<Point> with_nan = a;
  with_nan[1].phase_deg = nan;
  EXPECT_NE(a, with_nan);
  // Comparing bytes instead of numbers would call these two equal.
  EXPECT_NE(with_nan, with_nan) << "a NaN field is unequal even to itself";

  std::vector<Point> shorter(a.begin(), a.begin() + 1);
  EXPECT_NE(a, shorter);

  same[0].coherence = 0.99f;
  EXPECT_NE(a, same);
}

}  // namespace
}  // namespace engine::tf
