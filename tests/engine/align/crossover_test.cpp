// Crossover corners chosen for the flattest aligned sum.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "src/engine/align/crossover.hpp"
#include "src/engine/design/processed.hpp"
#include "src/engine/design/source.hpp"
#include "src/engine/eqfit/band.hpp"
#include "src/engine/tf/grid.hpp"

namespace {

using namespace engine::align;
using engine::design::Filter;
using engine::design::FilterKind;
using engine::design::Source;
using engine::tf::GridValue;
using engine::trace::Trace;
using C = std::complex<float>;

const auto& grid = engine::tf::point_freq();
constexpr float FX = 100.0f;  // where the two sources meet

// A source whose response is `shape(f)`, confidence 1, at position `position`.
template <class Shape>
Trace measured(Shape shape, std::string position = "FOH") {
  std::vector<GridValue> v(240);
  for (std::size_t k = 0; k < 240; ++k) v[k] = {shape(grid[k]), 1.0f};
  Trace t = Trace::make("T", 48000, 0, v, 0.5f);
  t.position = std::move(position);
  return t;
}

// The sub rolls off above, the top below FX, each as a 12 dB/oct Butterworth: with another
// such filter at FX in each strip they become a Linkwitz-Riley pair that sums flat. Any other
// corners leave a bump, a dip or a wrong shape in the crossover band.
Trace low_source(std::string position = "FOH") {
  const Filter natural{true, FilterKind::Butterworth, 12, FX};
  return measured([&](float f) { return natural.response(true, f); }, std::move(position));
}

Trace high_source(std::string position = "FOH") {
  const Filter natural{true, FilterKind::Butterworth, 12, FX};
  return measured([&](float f) { return natural.response(false, f); }, std::move(position));
}

// The window's candidate step: the upper source's high-pass at c0, the low source's low-pass at
// c1, each trace through its changed strip; pairs are (low, high) per position.
struct Strips {
  std::vector<std::pair<Trace, Trace>> measured;
  int calls = 0;

  std::vector<TracePair> operator()(float c0, float c1) {
    ++calls;
    Source low = Source::make("Sub");
    Source high = Source::make("Top");
    low.lp = {true, FilterKind::Butterworth, 12, c1};
    high.hp = {true, FilterKind::Butterworth, 12, c0};
    std::vector<TracePair> out;
    for (const auto& [l, h] : measured)
      out.emplace_back(engine::design::processed_with(l, low, true),
                       engine::design::processed_with(h, high, true));
    return out;
  }
};

// The window's corner list: FX / 2 x 2^(k / 6), k = 0 ... 12.
std::vector<float> corners() {
  std::vector<float> out;
  for (int k = 0; k <= 12; ++k) out.push_back(FX / 2 * std::exp2(static_cast<float>(k) / 6.0f));
  return out;
}

CrossoverSearch search_with(Strips& strips) {
  return {[&strips](float c0, float c1) { return strips(c0, c1); },
          40.0f,
          {0.0f, 500.0f / FX, Polarity::Normal},
          FX / 2,
          2 * FX};
}

TEST(Crossovers, FindsBothCornersOverTheWholeGrid) {
  Strips strips{{{low_source("FOH"), high_source("FOH")}, {low_source("Side"), high_source("Side")}}};
  const std::vector<float> list = corners();
  const auto fits = crossovers(search_with(strips), list, list);
  EXPECT_EQ(strips.calls, 169);
  ASSERT_FALSE(fits.empty());
  const CrossoverFit& best = fits.front();
  const float sixth = std::exp2(1.0f / 6.0f) * 1.0001f;
  EXPECT_LE(std::max(best.hp_hz / FX, FX / best.hp_hz), sixth);
  EXPECT_LE(std::max(best.lp_hz / FX, FX / best.lp_hz), sixth);
  EXPECT_LT(best.ripple_db, 0.05f);
  EXPECT_NEAR(best.delay_ms, 0.0f, 1000.0f / 48000.0f);
  EXPECT_FALSE(best.flip);
  for (std::size_t i = 1; i < fits.size(); ++i) EXPECT_LE(fits[i - 1].ripple_db, fits[i].ripple_db);
  // Mismatched corners are measurably worse.
  EXPECT_GT(fits.back().ripple_db, 1.0f);
}

TEST(Crossovers, ScoresOnlyTheBandAndKeepsListOrderOnTies) {
  // A fixed Linkwitz-Riley pair (flat sum) under a 9 dB notch at `notch_hz` in both sources.
  const auto notched = [](float notch_hz) {
    const engine::eqfit::Band notch{notch_hz, -9.0f, 4.0f, true, engine::eqfit::BandKind::Peak};
    const Filter lr{true, FilterKind::LinkwitzRiley, 24, FX};
    return std::vector<TracePair>{
        {measured([&](float f) { return lr.response(true, f) * notch.response(f); }),
         measured([&](float f) { return lr.response(false, f) * notch.response(f); })}};
  };
  const auto fit_for = [&](float notch_hz) {
    CrossoverSearch s{[&](float, float) { return notched(notch_hz); }, 40, {}, FX / 2, 2 * FX};
    return crossover_fit(s, FX, FX);
  };
  const auto none = fit_for(1.0f);  // far below the grid: no notch at all
  const auto inside = fit_for(FX);
  const auto outside = fit_for(FX / 2 * 0.7f);  // beyond f1 but within the fitted octave
  ASSERT_TRUE(none && inside && outside);
  EXPECT_LT(none->ripple_db, 0.01f);
  EXPECT_GT(inside->ripple_db, 1.0f);
  EXPECT_LT(outside->ripple_db, inside->ripple_db / 2);
  EXPECT_EQ(none->hp_hz, FX);
  EXPECT_EQ(none->lp_hz, FX);

  // Equal ripple keeps the order the corners were tried in; empty lists try nothing.
  CrossoverSearch same{[&](float, float) { return notched(FX); }, 40, {}, FX / 2, 2 * FX};
  const std::vector<float> firsts{300, 200}, seconds{90, 80};
  const auto tied = crossovers(same, firsts, seconds);
  ASSERT_EQ(tied.size(), 4u);
  EXPECT_EQ(std::make_pair(tied[0].hp_hz, tied[0].lp_hz), std::make_pair(300.0f, 90.0f));
  EXPECT_EQ(std::make_pair(tied[1].hp_hz, tied[1].lp_hz), std::make_pair(300.0f, 80.0f));
  EXPECT_EQ(std::make_pair(tied[3].hp_hz, tied[3].lp_hz), std::make_pair(200.0f, 80.0f));
  EXPECT_TRUE(crossovers(same, {}, seconds).empty());
  EXPECT_TRUE(crossovers(same, firsts, {}).empty());
}

TEST(Crossovers, NoFitWithoutAlignmentOrEnoughPoints) {
  CrossoverSearch nothing{[](float, float) { return std::vector<TracePair>{}; }, 40, {}, FX / 2, 2 * FX};
  EXPECT_FALSE(crossover_fit(nothing, FX, FX));
  // A band of a single grid point with an octave either side: too few points are scored.
  Strips strips{{{low_source(), high_source()}}};
  CrossoverSearch narrow = search_with(strips);
  narrow.f1_hz = narrow.f2_hz = grid[100];
  EXPECT_FALSE(crossover_fit(narrow, FX, FX));
}

}  // namespace
