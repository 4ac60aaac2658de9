// The EQ fit over seats, its edge cases, the band list length and the card's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/fit.hpp"
#include "src/engine/eqfit/fit_note.hpp"
#include "src/engine/eqfit/resize_bands.hpp"
#include "src/engine/eqfit/seats.hpp"
#include "src/engine/tf/grid.hpp"

namespace {

using namespace engine::eqfit;
using engine::trace::Trace;

const auto& grid = engine::tf::point_freq();
const House live{true, 6.0f};
const House flat_house{false, 6.0f};
const FitWhat everything{true, true, true};

Band peak(float hz, float gain, float q) { return {hz, gain, q, true, BandKind::Peak}; }

// A target with the given level per grid point, weight 1 (or as given) and no spread.
Target target_of(const std::function<float(float)>& db, const std::function<float(float)>& weight = nullptr) {
  Target t{{grid.begin(), grid.end()}, {}, {}, std::vector<float>(240, 0.0f)};
  for (float f : grid) {
    t.db.push_back(db(f));
    t.weight.push_back(weight ? weight(f) : 1.0f);
  }
  return t;
}

// Three seats: the house curve plus a +8 dB peak of Q 4 at 1 kHz, at 0, +3 and -2 dB.
std::vector<Trace> three_seats() {
  const Band room = peak(1000, 8, 4);
  std::vector<Trace> seats;
  for (float offset : {0.0f, 3.0f, -2.0f}) {
    std::vector<engine::tf::GridValue> v(240);
    for (std::size_t k = 0; k < 240; ++k) {
      const float db = live.db_at(grid[k]) + band_db(room, grid[k]) + offset;
      v[k] = {{std::pow(10.0f, db / 20.0f), 0.0f}, 0.95f};
    }
    seats.push_back(Trace::make("Seat", 48000, 0, v, 0.5f));
  }
  return seats;
}

TEST(Fit, ThreeSeatsWithARoomPeak) {
  const std::vector<Trace> seats = three_seats();
  const Target target = engine::eqfit::target(seats);
  // A mid horn between its filters, 500 Hz ... 2 kHz.
  const auto fit = fit_leveled(target, 6, live, true, Shaping{}, {}, 6, 500, 500, 2000, everything);
  ASSERT_TRUE(fit.has_value());
  EXPECT_GT(fit->rms_before, 2.0f);
  EXPECT_LT(fit->rms_after, 1.0f);

  const auto near_1k = std::ranges::count_if(fit->bands, [](const Band& b) {
    return std::abs(std::log2(b.hz / 1000.0f)) <= 1.0f / 6 && std::abs(b.gain_db + 8.0f) < 1.5f;
  });
  EXPECT_EQ(near_1k, 1);
  EXPECT_EQ(fit->bands.size(), 1u);  // whatever else the band stage tried was pruned
  EXPECT_TRUE(std::ranges::is_sorted(fit->bands, {}, &Band::hz));

  // No weighted point is boosted beyond the limit.
  ASSERT_EQ(fit->eq.size(), 240u);
  for (std::size_t j = 0; j < 240; ++j) EXPECT_TRUE(fit->weights[j] <= 0 || fit->eq[j].mag_db <= 6.01f) << j;

  // The level taken out is the seats' mean level above the house curve, as the fit weighs it.
  double level = 0, total = 0;
  for (const Trace& s : seats)
    for (std::size_t j = 0; j < 240; ++j) {
      level += fit->weights[j] * (s.points[j].mag_db - live.db_at(grid[j]));
      total += fit->weights[j];
    }
  EXPECT_NEAR(fit->level_db, level / total, 0.01);

  // The record: corrected = target + EQ with the target's weights; no seat disagrees.
  for (std::size_t j = 0; j < 240; j += 7) {
    EXPECT_NEAR(fit->corrected[j].mag_db, target.db[j] + fit->eq[j].mag_db, 1e-4f);
    EXPECT_EQ(fit->corrected[j].coherence, target.weight[j]);
    EXPECT_EQ(fit->eq[j].coherence, 1.0f);
    EXPECT_EQ(fit->eq[j].freq, grid[j]);
  }
  EXPECT_TRUE(fit->disagree.empty());
  EXPECT_EQ(fit->house, live);
  EXPECT_EQ(fit->target, target);
}

TEST(FitNote, TheCardsTexts) {
  Fit fit;
  fit.rms_before = 2.345f;
  fit.rms_after = 0.36f;
  EXPECT_EQ(fitted_note("Main L", fit), "EQ fit for Main L: 2.3 dB rms down to 0.4 dB");
  fit.rms_before = 12.0f;
  fit.rms_after = 0.0f;
  EXPECT_EQ(fitted_note("Sub", fit), "EQ fit for Sub: 12.0 dB rms down to 0.0 dB");
  EXPECT_EQ(nothing_to_fit_note(40, 16000),
            "Nothing confident to fit between 40 and 16000 Hz; check the crossover");
  EXPECT_EQ(nothing_to_fit_note(62.5f, 1200),
            "Nothing confident to fit between 62.5 and 1200 Hz; check the crossover");
}

TEST(Fit, OnlyWeightedPointsInTheRangeCount) {
  const Target t = target_of([](float f) { return f > 1400 && f < 1500 ? 5.0f : 0.0f; },
                             [](float f) { return f >= 1000 && f <= 2000 ? 1.0f : 0.0f; });
  const auto fit = fit_leveled(t, 2, flat_house, true, Shaping{}, {}, 6, 40, 40, 16000, everything);
  ASSERT_TRUE(fit.has_value());
  for (std::size_t j = 0; j < 240; ++j)
    EXPECT_EQ(fit->weights[j] > 0, grid[j] >= 1000 && grid[j] <= 2000) << j;
  EXPECT_FALSE(
      fit_leveled(t, 2, flat_house, true, Shaping{}, {}, 6, 3000, 3000, 16000, everything).has_value());
  // A high-pass corner above the low-pass corner leaves no range at all.
  EXPECT_FALSE(
      fit_leveled(t, 2, flat_house, true, Shaping{}, {}, 6, 1800, 1800, 1200, everything).has_value());
}

TEST(Fit, DipsDeeperThanTheLimitLoseTheirWeight) {
  // Three single points 6, 7.5 and 9 dB down, too lightly weighted to move the level.
  const std::vector<std::pair<std::size_t, float>> dips = {{60, -6}, {120, -7.5f}, {180, -9}};
  Target t = target_of([](float) { return 0.0f; });
  for (const auto& [j, db] : dips) {
    t.db[j] = db;
    t.weight[j] = 1e-6f;
  }
  const auto fit =
      fit_leveled(t, 1, flat_house, false, Shaping{}, {}, 6, 40, 40, 16000, {false, false, false});
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->weights[60] / 1e-6f, 1.0f, 1e-3f);
  EXPECT_NEAR(fit->weights[120] / 1e-6f, 0.5f, 1e-3f);
  EXPECT_EQ(fit->weights[180], 0.0f);
  EXPECT_EQ(fit->weights[90], 1.0f);
}

TEST(Fit, ATargetOnTheHouseCurveNeedsNothing) {
  const Target t = target_of([](float f) { return live.db_at(f); });
  Shaping shaping;
  shaping.on = true;
  const auto fit = fit_leveled(t, 3, live, true, shaping, {}, 6, 40, 40, 16000, everything);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->rms_before, 0.0f, 1e-3f);
  EXPECT_EQ(fit->shaping, shaping);
  EXPECT_TRUE(fit->bands.empty());
  EXPECT_NEAR(fit->rms_after, 0.0f, 1e-3f);
}

TEST(Fit, ADeviationAtOnePointGetsANarrowCutThere) {
  const Target t = target_of([](float f) { return std::abs(f - grid[130]) < 1 ? 8.0f : 0.0f; });
  const auto fit = fit_leveled(t, 1, flat_house, false, Shaping{}, {}, 6, 40, 40, 16000, everything);
  ASSERT_TRUE(fit.has_value());
  ASSERT_EQ(fit->bands.size(), 1u);
  EXPECT_EQ(fit->bands[0].kind, BandKind::Peak);
  EXPECT_LT(fit->bands[0].gain_db, -3.0f);
  EXPECT_GE(fit->bands[0].q, 4.0f);
  EXPECT_NEAR(std::log2(fit->bands[0].hz / grid[130]), 0.0f, 0.1f);
  EXPECT_LT(fit->rms_after, fit->rms_before);
}

TEST(Fit, ZoneFitPlacesNothingBelowTheSplit) {
  // Deviations at 200 Hz and 3 kHz, and a low tilt: a zone fit from 1 kHz up touches only 3 kHz.
  const Band low = peak(200, 6, 2), high = peak(3000, 6, 2);
  const Target t =
      target_of([&](float f) { return band_db(low, f) + band_db(high, f) + (f < 100 ? 3.0f : 0.0f); });
  Shaping off;
  const auto fit = fit_leveled(t, 4, flat_house, true, off, {}, 6, 1000, 40, 16000, {false, false, true});
  ASSERT_TRUE(fit.has_value());
  ASSERT_FALSE(fit->bands.empty());
  for (const Band& b : fit->bands) {
    EXPECT_GE(b.hz, 1000.0f);
    EXPECT_NE(b.kind, BandKind::LowShelf);
  }
  EXPECT_TRUE(std::ranges::any_of(fit->bands, [](const Band& b) {
    return std::abs(std::log2(b.hz / 3000)) < 0.25f && b.gain_db < -3.0f;
  }));
}

TEST(Fit, AtMostOneShelfOfEachKind) {
  // Steps at both ends ask for shelves again and again.
  const Target t = target_of([](float f) { return f < 150 ? 6.0f : f > 6000 ? -6.0f : 0.0f; });
  const auto fit = fit_leveled(t, 8, flat_house, true, Shaping{}, {}, 6, 40, 40, 16000, everything);
  ASSERT_TRUE(fit.has_value());
  EXPECT_LE(std::ranges::count(fit->bands, BandKind::LowShelf, &Band::kind), 1);
  EXPECT_LE(std::ranges::count(fit->bands, BandKind::HighShelf, &Band::kind), 1);
  EXPECT_LT(fit->rms_after, fit->rms_before);
}

TEST(Fit, KeptBandsCountAndComeBackAsGiven) {
  // A tilt for the shaping, with two given bands that stay as they are, unsorted.
  const Target t = target_of([](float f) { return 4.0f * std::log2(f / 1000) / 5; });
  const std::vector<Band> given = {peak(5000, -2, 1), peak(300, 1, 2)};
  Shaping shaping;
  shaping.on = true;
  const auto fit =
      fit_leveled(t, 4, flat_house, true, shaping, given, 6, 40, 40, 16000, {true, false, false});
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->bands, given);
  EXPECT_NE(fit->shaping.gain_db, shaping.gain_db);
  EXPECT_EQ(fit->shaping.hz, shaping.hz);
  EXPECT_LT(fit->rms_after, fit->rms_before);
  // The EQ the record shows holds the given bands.
  for (std::size_t j = 0; j < 240; j += 11) {
    float shaped = 20.0f * std::log10(std::abs(fit->shaping.response(grid[j])));
    EXPECT_NEAR(fit->eq[j].mag_db, shaped + band_db(given[0], grid[j]) + band_db(given[1], grid[j]), 1e-3f);
  }
  // A shaping that is off is never fitted.
  const auto unshaped = fit_leveled(t, 4, flat_house, true, Shaping{}, given, 6, 40, 40, 16000, everything);
  ASSERT_TRUE(unshaped.has_value());
  EXPECT_EQ(unshaped->shaping, Shaping{});
}

TEST(Fit, SpansWhereTheSeatsDisagree) {
  Target t = target_of([](float) { return 0.0f; });
  for (std::size_t j = 20; j <= 30; ++j) t.spread[j] = 9.5f;  // below the split
  for (std::size_t j = 100; j <= 110; ++j) t.spread[j] = 9.0f;
  t.spread[111] = 8.9f;
  for (std::size_t j = 225; j < 240; ++j) t.spread[j] = 12;  // open at the last point
  const float split = grid[40];
  const auto fit = fit_leveled(t, 1, flat_house, true, Shaping{}, {}, 6, split, 40, 16000, everything);
  ASSERT_TRUE(fit.has_value());
  const std::vector<std::pair<float, float>> want = {{grid[100], grid[110]}, {grid[225], grid[239]}};
  EXPECT_EQ(fit->disagree, want);
}

TEST(ResizeBands, CutsOrExtendsWithTheDefaultLayout) {
  std::vector<Band> bands;
  resize_bands(bands, 6);
  const std::vector<float> six = {65.902f, 178.885f, 485.570f, 1318.039f, 3577.709f, 9711.397f};
  ASSERT_EQ(bands.size(), 6u);
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_NEAR(bands[j].hz, six[j], 0.01f);
    EXPECT_EQ(bands[j].gain_db, 0.0f);
    EXPECT_EQ(bands[j].q, 2.0f);
    EXPECT_FALSE(bands[j].on);
    EXPECT_EQ(bands[j].kind, BandKind::Peak);
  }
  bands[0] = peak(100, -3, 1);
  resize_bands(bands, 8);
  ASSERT_EQ(bands.size(), 8u);
  EXPECT_EQ(bands[0], peak(100, -3, 1));
  EXPECT_NEAR(bands[6].hz, 5203.0f, 1.0f);
  EXPECT_NEAR(bands[7].hz, 11002.0f, 1.0f);
  EXPECT_FALSE(bands[7].on);
  resize_bands(bands, 4);
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_EQ(bands[0], peak(100, -3, 1));
  resize_bands(bands, 0);
  EXPECT_TRUE(bands.empty());
}

}  // namespace
