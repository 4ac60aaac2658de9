// The fit error, the band spacing rule and the refinement of a band list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/fit_error.hpp"
#include "src/engine/eqfit/refine.hpp"
#include "src/engine/eqfit/spacing.hpp"
#include "src/engine/tf/grid.hpp"

namespace {

using namespace engine::eqfit;

constexpr float inf = std::numeric_limits<float>::infinity();
const std::vector<float> grid(engine::tf::point_freq().begin(), engine::tf::point_freq().end());

Band peak(float hz, float gain, float q, bool on = true) { return {hz, gain, q, on, BandKind::Peak}; }

TEST(FitError, WeightedSpreadOfTheCorrectedCurvePlusBoostPenalty) {
  const std::vector<float> r = {1, -2, 3, 0.5f};
  const std::vector<float> w = {1, 2, 0.5f, 1};
  // No rows: the weighted variance of the residual times the total weight; a constant added to
  // the residual changes nothing.
  const float s0 = 4.5f, s1 = 1 - 4 + 1.5f + 0.5f, s2 = 1 + 8 + 4.5f + 0.25f;
  EXPECT_NEAR(error_rows(r, w, {}, true, 6), s2 - s1 * s1 / s0, 1e-5f);
  std::vector<float> shifted = r;
  for (float& v : shifted) v += 7.5f;
  EXPECT_NEAR(error_rows(shifted, w, {}, true, 6), s2 - s1 * s1 / s0, 1e-4f);
  const std::vector<std::vector<float>> zero_rows = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  EXPECT_NEAR(error_rows(r, w, zero_rows, false, 6), s2 - s1 * s1 / s0, 1e-5f);

  // One point of weight 1 boosted by +2 dB (two rows): 0.4 of penalty, with the check only.
  const std::vector<float> one = {0};
  const std::vector<float> unit_weight = {1};
  const std::vector<std::vector<float>> plus_two = {{1.5f}, {0.5f}};
  EXPECT_NEAR(error_rows(one, unit_weight, plus_two, true, 6), 0.4f, 1e-6f);
  EXPECT_EQ(error_rows(one, unit_weight, plus_two, false, 6), 0.0f);

  // Over the limit by 0.02 dB: harmless at weight 0, +inf at weight 0.001 with the check.
  const std::vector<float> two = {0, 0};
  const std::vector<std::vector<float>> over = {{0, 6.02f}};
  EXPECT_LT(error_rows(two, std::vector<float>{1, 0}, over, true, 6), inf);
  EXPECT_EQ(error_rows(two, std::vector<float>{1, 0.001f}, over, true, 6), inf);
  EXPECT_LT(error_rows(two, std::vector<float>{1, 0.001f}, over, false, 6), inf);
  EXPECT_LT(error_rows(two, std::vector<float>{1, 1}, std::vector<std::vector<float>>{{0, 6.005f}}, true, 6),
            inf);

  // All weights 0: 0. Points run to the shorter of residual and weights.
  EXPECT_EQ(error_rows(r, std::vector<float>(4, 0.0f), {}, true, 6), 0.0f);
  EXPECT_NEAR(error_rows(r, std::vector<float>{1, 1}, {}, true, 6), 4.5f, 1e-5f);
}

TEST(FitError, BandFormAddsTheBandRows) {
  std::vector<float> r(grid.size()), w(grid.size(), 1.0f);
  for (std::size_t j = 0; j < r.size(); ++j) r[j] = 0.3f * std::sin(0.1f * j);
  const std::vector<Band> bands = {peak(200, -3, 2), peak(3000, 2, 1), peak(8000, 9, 1, false)};
  std::vector<std::vector<float>> rows(bands.size(), std::vector<float>(grid.size()));
  for (std::size_t b = 0; b < bands.size(); ++b)
    for (std::size_t j = 0; j < grid.size(); ++j) rows[b][j] = band_db(bands[b], grid[j]);
  for (bool check : {false, true})
    EXPECT_NEAR(error(r, w, grid, bands, 6, check), error_rows(r, w, rows, check, 6), 1e-3f) << check;
  EXPECT_EQ(error(r, w, grid, bands, 1, true), inf);  // +2 dB breaks a 1 dB limit
}

TEST(Spacing, ThirdOctaveAndBoostsInsideWiderCuts) {
  const std::vector<Band> at_1k = {peak(1000, -3, 2)};
  EXPECT_FALSE(spaced(at_1k, 1, 1250));
  EXPECT_TRUE(spaced(at_1k, 1, 1260));
  EXPECT_FALSE(spaced(at_1k, 1, 800));
  EXPECT_TRUE(spaced({}, 0, 1000));
  EXPECT_TRUE(spaced(at_1k, 0, 1000));  // a band is not compared with itself

  EXPECT_NEAR(width_octaves(0.7f), 1.92f, 0.01f);
  // A +3 dB boost of Q 4 at 1 kHz and a wide cut 0.585 octave away: too close.
  std::vector<Band> pair = {peak(1000, 3, 4), peak(1500, -6, 0.7f)};
  EXPECT_FALSE(spaced(pair, 0, 1000));
  EXPECT_FALSE(spaced(pair, 1, 1500));  // seen from the wide cut: the narrower boost sits inside it
  pair[1].gain_db = 6;
  EXPECT_TRUE(spaced(pair, 0, 1000));
  // Past the end only the third-octave rule applies.
  EXPECT_TRUE(spaced(std::vector<Band>{peak(1500, -6, 0.7f)}, 1, 1000));
}

std::vector<float> row_of(const Band& b) {
  std::vector<float> row(grid.size());
  band_row(b, grid, row);
  return row;
}

TEST(Refine, TunesABandTowardsTheDeviation) {
  // The residual is exactly what a -6 dB peak of Q 2 at 1.5 kHz takes away: its opposite.
  const Band truth = peak(1500, -6, 2);
  std::vector<float> r = row_of(truth);
  for (float& v : r) v = -v;
  const std::vector<float> w(grid.size(), 1.0f);
  std::vector<Band> bands = {peak(1000, -3, 1)};
  const float before = error(r, w, grid, bands, 6, true);
  refine(bands, r, w, grid, 6, 40, 16000, 40);
  const float after = error(r, w, grid, bands, 6, true);
  EXPECT_LT(after, before / 10);
  EXPECT_NEAR(std::log2(bands[0].hz / 1500), 0.0f, 0.15f);
  EXPECT_NEAR(bands[0].gain_db, -6.0f, 1.0f);
}

TEST(Refine, LimitsRangesAndBandsLeftAlone) {
  std::vector<float> r(grid.size()), w(grid.size(), 1.0f);
  for (std::size_t j = 0; j < r.size(); ++j) r[j] = grid[j] < 500 ? -5.0f : 4.0f;  // a step down to fill up

  // An off band: its row is 0 whatever it does, so nothing moves.
  std::vector<Band> off = {peak(1000, -3, 2, false)};
  refine(off, r, w, grid, 6, 40, 16000, 40);
  EXPECT_EQ(off[0], peak(1000, -3, 2, false));

  // A flat residual cannot be bettered: nothing moves (the shelf keeps even its odd Q).
  const std::vector<float> flat(grid.size(), 0.0f);
  std::vector<Band> still = {peak(1000, 0, 2), {300, 0, 2, true, BandKind::LowShelf}};
  refine(still, flat, w, grid, 6, 40, 16000, 40);
  EXPECT_EQ(still[0], peak(1000, 0, 2));
  EXPECT_EQ(still[1], (Band{300, 0, 2, true, BandKind::LowShelf}));

  // A low shelf set to fill the step: its Q becomes 1/sqrt(2) once it moves, its corner stays
  // within lo ... sqrt(lo hi), its gain within -15 ... the limit.
  std::vector<Band> shelf = {{100, 0, 2, true, BandKind::LowShelf}};
  refine(shelf, r, w, grid, 3, 40, 16000, 40);
  EXPECT_EQ(shelf[0].q, SHELF_Q);
  EXPECT_GE(shelf[0].hz, 40.0f);
  EXPECT_LE(shelf[0].hz, 800.0f);
  EXPECT_LE(shelf[0].gain_db, 3.0f);
  EXPECT_GE(shelf[0].gain_db, GAIN_FLOOR_DB);

  // A boosting peak never leaves with Q above 1.5.
  std::vector<float> bump(grid.size());
  for (std::size_t j = 0; j < bump.size(); ++j)
    bump[j] = -4.0f * std::exp(-std::pow((j - 120.0f) / 3.0f, 2.0f));
  std::vector<Band> boost = {peak(600, 1, 8)};
  refine(boost, bump, w, grid, 6, 40, 16000, 40);
  EXPECT_GT(boost[0].gain_db, 0.0f);
  EXPECT_LE(boost[0].q, 1.5f);

  // Crossed bounds: a low shelf with the split above lo, a limit below the gain floor, and lo
  // above hi are left as they are or held to the repaired range, never crashing.
  std::vector<Band> stuck = {{100, -3, 0.7f, true, BandKind::LowShelf}};
  refine(stuck, r, w, grid, 6, 40, 16000, 1000);
  EXPECT_EQ(stuck[0], (Band{100, -3, 0.7f, true, BandKind::LowShelf}));
  std::vector<Band> crossed = {peak(1000, -3, 2)};
  refine(crossed, r, w, grid, 6, 16000, 40, 1000);
  EXPECT_EQ(crossed[0], peak(1000, -3, 2));
  // Every EQ breaks a -20 dB limit: no move can be accepted.
  std::vector<Band> floor = {peak(1000, -3, 2)};
  refine(floor, r, w, grid, -20, 40, 16000, 40);
  EXPECT_EQ(floor[0], peak(1000, -3, 2));
  // A split outside lo ... hi is held to it: peaks stay within lo ... hi.
  std::vector<Band> low_split = {peak(1000, -3, 2)};
  refine(low_split, r, w, grid, 6, 200, 2000, 10);
  EXPECT_GE(low_split[0].hz, 200.0f);
  EXPECT_LE(low_split[0].hz, 2000.0f);
}

}  // namespace
