// Seat levels and the fit's target from seat traces.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "src/engine/eqfit/seats.hpp"
#include "src/engine/tf/grid.hpp"

namespace {

using namespace engine::eqfit;
using engine::trace::Trace;

const auto& grid = engine::tf::point_freq();

// A seat with the level and coherence the functions give at each grid point.
Trace seat(const std::function<float(std::size_t)>& db, const std::function<float(std::size_t)>& coherence,
           float gate = 0.5f) {
  std::vector<engine::tf::GridValue> v(240);
  for (std::size_t k = 0; k < 240; ++k) v[k] = {{std::pow(10.0f, db(k) / 20.0f), 0.0f}, coherence(k)};
  return Trace::make("Seat", 48000, 0, v, gate);
}

Trace flat(float db, float coherence = 1.0f) {
  return seat([=](std::size_t) { return db; }, [=](std::size_t) { return coherence; });
}

TEST(SeatLevels, OffsetsSumToZeroOverCommonConfidentPoints) {
  EXPECT_TRUE(seat_levels({}).empty());
  const std::vector<Trace> seats = {flat(0), flat(6), flat(-3)};
  const auto levels = seat_levels(seats);
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_NEAR(levels[0], -1.0f, 1e-4f);
  EXPECT_NEAR(levels[1], 5.0f, 1e-4f);
  EXPECT_NEAR(levels[2], -4.0f, 1e-4f);

  // Only 40 Hz ... 16 kHz where every seat is confident counts: a seat 20 dB up below 40 Hz and
  // unconfident around 1 kHz moves nothing.
  const auto odd = seat([](std::size_t k) { return grid[k] < 40.0f ? 20.0f : 3.0f; },
                        [](std::size_t k) { return grid[k] > 800.0f && grid[k] < 1200.0f ? 0.2f : 1.0f; });
  const auto moved = seat_levels(std::vector<Trace>{flat(0), odd});
  EXPECT_NEAR(moved[0], -1.5f, 1e-4f);
  EXPECT_NEAR(moved[1], 1.5f, 1e-4f);

  // No common confident point: every offset 0.
  const auto none = seat_levels(std::vector<Trace>{flat(0, 0.4f), flat(9)});
  EXPECT_EQ(none, (std::vector<float>{0, 0}));
}

TEST(Target, OneSeatIsItsOwnLevelSmoothed) {
  const Target empty = target({});
  EXPECT_EQ(empty.freq, std::vector<float>(grid.begin(), grid.end()));
  EXPECT_EQ(empty.db, std::vector<float>(240, 0.0f));
  EXPECT_EQ(empty.weight, std::vector<float>(240, 0.0f));

  const Target t = target(std::vector<Trace>{seat([](std::size_t k) { return k == 100 ? 5.0f : 0.0f; },
                                                  [](std::size_t k) { return k < 120 ? 0.8f : 0.6f; })});
  EXPECT_NEAR(t.db[100], 1.0f, 1e-4f);  // the 5 dB point smoothed over five
  EXPECT_NEAR(t.db[98], 1.0f, 1e-4f);
  EXPECT_NEAR(t.db[97], 0.0f, 1e-4f);
  EXPECT_NEAR(t.db[0], 0.0f, 1e-4f);
  EXPECT_NEAR(t.weight[0], 0.8f, 1e-5f);
  EXPECT_NEAR(t.weight[120], (0.8f * 2 + 0.6f * 3) / 5, 1e-5f);
  EXPECT_EQ(t.spread, std::vector<float>(240, 0.0f));
}

// One confident point, k = 5 (24 Hz, below the levelled range, so every offset is 0), alone in
// its window of five: it keeps its value, its weight is spread over five.
struct Case {
  std::vector<float> db;
  std::vector<float> coherence;
  float value;   // target db
  float weight;  // target weight
  float spread;
};

TEST(Target, CombinesSeatsByMeanOrMedianAndWeighsAgreement) {
  const std::vector<Case> cases = {
      // Two seats 3 dB apart, confidences 1 and 0.5: the confidence-weighted mean.
      {{0, 3}, {1, 0.5f}, 1.0f, 1.5f / 2, 3},
      // 9 dB apart: agreement 0.5 halves the weight, the value stays the mean.
      {{0, 9}, {1, 1}, 4.5f, 1.0f / 2, 9},
      // 12 dB apart: no weight, no value.
      {{0, 12}, {1, 1}, 0, 0, 12},
      // Three seats: the median, not the mean; a spread of 6 dB keeps full weight.
      {{-2, 0, 4}, {1, 1, 1}, 0, 1, 6},
      {{-2, 0, 10}, {1, 1, 1}, 0, 0, 12},
      // Weighted median: half of 1.1 is reached only at the third seat.
      {{-5, 0, 4}, {0.1f, 0.1f, 0.9f}, 4, (0.1f + 0.1f + 0.9f) / 3 * 0.5f, 9},
      // A seat below its gate counts in the division, not in the value.
      {{0, 7}, {1, 0.02f}, 0, 0.5f, 0},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Case& tc = cases[c];
    std::vector<Trace> seats;
    for (std::size_t s = 0; s < tc.db.size(); ++s) {
      const float level = tc.db[s];
      const float coherence = tc.coherence[s];
      seats.push_back(seat([=](std::size_t) { return level; },
                           [=](std::size_t k) { return k == 5 ? coherence : 0.0f; }, 0.05f));
    }
    const Target t = target(seats);
    EXPECT_NEAR(t.spread[5], tc.spread, 1e-5f) << c;
    EXPECT_NEAR(t.db[5], tc.value, 1e-4f) << c;
    EXPECT_NEAR(t.weight[5], tc.weight / 5, 1e-5f) << c;
    EXPECT_EQ(t.spread[4], 0.0f) << c;
    EXPECT_EQ(t.weight[8], 0.0f) << c;
  }
}

TEST(Target, ALouderSeatIsLevelledAndDoesNotWidenTheSpread) {
  auto shape = [](std::size_t k) { return 4.0f * std::sin(0.05f * static_cast<float>(k)); };
  const std::vector<Trace> seats = {
      seat(shape, [](std::size_t) { return 0.9f; }),
      seat([&](std::size_t k) { return shape(k) + 6.0f; }, [](std::size_t) { return 0.9f; }),
      seat(shape, [](std::size_t) { return 0.9f; }),
  };
  const Target t = target(seats);
  for (std::size_t k = 0; k < 240; ++k) EXPECT_NEAR(t.spread[k], 0.0f, 1e-4f) << k;
  EXPECT_NEAR(t.weight[120], 0.9f, 1e-5f);
}

TEST(Target, MissingPointsAreNotConfident) {
  Trace shortened = flat(3);
  shortened.points.resize(100);
  const std::vector<Trace> seats = {flat(0), shortened};
  // Levelled over 40 ... 350 Hz, where both have points.
  const auto levels = seat_levels(seats);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_NEAR(levels[0], -1.5f, 1e-5f);
  EXPECT_NEAR(levels[1], 1.5f, 1e-5f);
  const Target t = target(seats);
  EXPECT_NEAR(t.weight[50], 1.0f, 1e-5f);
  EXPECT_NEAR(t.db[50], 1.5f, 1e-5f);
  // Above the shortened seat's last point only the whole seat counts, and the weight is halved.
  EXPECT_NEAR(t.weight[200], 0.5f, 1e-5f);
  EXPECT_NEAR(t.db[200], 1.5f, 1e-5f);
}

}  // namespace
