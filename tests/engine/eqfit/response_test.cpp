// Band and shaping responses against a double-precision reference; the house curve.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "src/engine/eqfit/band.hpp"
#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/house.hpp"
#include "src/engine/eqfit/shaping.hpp"
#include "src/engine/tf/grid.hpp"
#include "tests/engine/eqfit/reference_responses.hpp"

namespace {

using namespace engine::eqfit;

// The grid both response tests step through. The sample loops below take every second or third
// point of it to save time, while the row check takes all of them.
const auto& grid = engine::tf::point_freq();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// Compared with EXPECT_EQ, so a band or shaping that does nothing has to return exactly 1 + 0i,
// not just a level near 0 dB.
const std::complex<float> unit{1.0f, 0.0f};

// Takes the magnitude only, so checks that go through it say nothing about phase; the reference
// comparisons work on the complex values instead. A magnitude of 2 gives about 6.02 dB.
float db(std::complex<float> h) { return 20.0f * std::log10(std::abs(h)); }

// Three kinds, five gains and four Q values make 60 bands. Each is checked three ways against the
// reference: the complex response, the level of a single point and the level of a whole row.
TEST(BandResponse, EveryKindMatchesTheReference) {
  for (BandKind kind : {BandKind::Peak, BandKind::LowShelf, BandKind::HighShelf})
    for (float gain : {-15.0f, -4.0f, 0.5f, 6.0f, 12.0f})
      for (float q : {0.3f, 0.7071f, 2.0f, 10.0f}) {
        const Band b{1200.0f, gain, q, true, kind};
        for (std::size_t i = 0; i < grid.size(); i += 3) {
          const std::string what = "kind " + std::to_string(static_cast<int>(kind)) + " gain " +
                                   std::to_string(gain) + " q " + std::to_string(q) + " f " +
                                   std::to_string(grid[i]);
          reference::expect_near(b.response(grid[i]), reference::band(b, grid[i]), what);
          // The row the fit adds up is the same level.
          EXPECT_NEAR(band_db(b, grid[i]), reference::db(reference::band(b, grid[i])), 0.01) << what;
        }
        // band_row gets a row already sized to the grid, one level per frequency in the same
        // order, which is why index i serves both below.
        std::vector<float> row(grid.size());
        band_row(b, grid, row);
        for (std::size_t i = 0; i < grid.size(); ++i)
          EXPECT_NEAR(row[i], reference::db(reference::band(b, grid[i])), 0.01) << i;
      }
}

TEST(BandResponse, GainsAndLimits) {
  // At its own centre a peak shows its full gain whatever its Q, so 6 dB is expected directly,
  // without the reference.
  EXPECT_NEAR(db(Band{1000, 6, 2, true, BandKind::Peak}.response(1000)), 6.0f, 1e-4f);
  // The gain is limited inside the response: 80 dB has to behave exactly like 60 dB. 700 Hz lies
  // off the centre, so the width of the peak is compared too.
  EXPECT_EQ(Band({1000, 80, 2, true, BandKind::Peak}).response(700),
            Band({1000, 60, 2, true, BandKind::Peak}).response(700));
  // A gain that is not a number must leave the signal alone. A NaN leaking into the result would
  // fail here, since NaN equals nothing.
  EXPECT_EQ(Band({1000, nan, 2, true, BandKind::Peak}).response(700), unit);
  // Two decades either side of the 1000 Hz corner a shelf has settled: the low shelf gives its -4
  // dB at 10 Hz and nothing at 100 kHz, and the high shelf the reverse.
  EXPECT_NEAR(db(Band{1000, -4, 0.7f, true, BandKind::LowShelf}.response(10)), -4.0f, 1e-3f);
  EXPECT_NEAR(db(Band{1000, -4, 0.7f, true, BandKind::LowShelf}.response(1e5f)), 0.0f, 1e-3f);
  EXPECT_NEAR(db(Band{1000, -4, 0.7f, true, BandKind::HighShelf}.response(10)), 0.0f, 1e-3f);
  EXPECT_NEAR(db(Band{1000, -4, 0.7f, true, BandKind::HighShelf}.response(1e5f)), -4.0f, 1e-3f);
  // Unit at f <= 0, when off, or with a frequency or Q that is no positive number.
  const std::vector<Band> flat = {
      {1000, 6, 2, false, BandKind::Peak},  {0, 6, 2, true, BandKind::Peak},
      {-3, 6, 2, true, BandKind::Peak},     {inf, 6, 2, true, BandKind::Peak},
      {1000, 6, nan, true, BandKind::Peak}, {1000, 6, 0, true, BandKind::LowShelf}};
  // The response and the level used by the fit have to agree on which bands are flat, otherwise
  // the fit would count a band that does not sound.
  for (const Band& b : flat) {
    EXPECT_EQ(b.response(1000), unit);
    EXPECT_EQ(band_db(b, 1000), 0.0f);
  }
  for (float f : {0.0f, -1.0f}) EXPECT_EQ(Band({1000, 6, 2, true, BandKind::Peak}).response(f), unit);
}

// Switched on in each case; the default slopes of 6 suit the Galileo cases, while a Callisto case
// can pass its own.
Shaping shaping(ShapingModel model, std::array<float, 5> gains, std::array<float, 4> hz,
                std::array<std::uint8_t, 4> slopes = {6, 6, 6, 6}) {
  return {true, model, gains, hz, slopes};
}

TEST(ShapingResponse, BothModelsMatchTheReference) {
  // The Callisto cases cover equal slopes as well as a different slope at each crossover, so a
  // slope applied to the wrong step would show.
  const std::vector<Shaping> cases = {
      shaping(ShapingModel::Galileo, {4, -3, 2, -6, 9}, {125, 500, 4000, 20000}),
      shaping(ShapingModel::Galileo, {-12, 0, 5, 1, 0}, {60, 900, 2500, 20000}),
      // Crossovers that are not there drop their bands.
      shaping(ShapingModel::Galileo, {-12, 7, 5, 1, 0}, {60, 0, 2500, 20000}),
      shaping(ShapingModel::Galileo, {-12, 7, 5, 1, 0},
              {std::numeric_limits<float>::quiet_NaN(), 900, -1, 20000}),
      shaping(ShapingModel::Galileo, {-12, 7, 5, 1, 0}, {0, 0, 0, 20000}),
      shaping(ShapingModel::Callisto, {3, -2, 4, -5, 1}, {62, 250, 1000, 4000}, {12, 12, 12, 12}),
      shaping(ShapingModel::Callisto, {-6, 6, -3, 0, 8}, {80, 400, 2000, 8000}, {3, 18, 24, 30}),
  };
  for (std::size_t c = 0; c < cases.size(); ++c)
    for (std::size_t i = 0; i < grid.size(); i += 2)
      reference::expect_near(cases[c].response(grid[i]), reference::shaping(cases[c], grid[i]),
                             "case " + std::to_string(c) + " f " + std::to_string(grid[i]));
}

TEST(ShapingResponse, EqualGainsAreFlatAndOffIsUnit) {
  // With equal gains the steps between bands are 0 dB, so neither close crossovers nor extreme
  // slopes may bend the curve. In the Galileo case the fifth gain of -9 and the fourth frequency
  // of 1 must have no effect either.
  for (float f : {20.0f, 300.0f, 2000.0f, 19000.0f}) {
    EXPECT_NEAR(db(shaping(ShapingModel::Galileo, {3, 3, 3, 3, -9}, {70, 80, 9000, 1}).response(f)), 3.0f,
                1e-4f);
    EXPECT_NEAR(
        db(shaping(ShapingModel::Callisto, {-2, -2, -2, -2, -2}, {62, 250, 1000, 4000}, {0, 12, 48, 255})
               .response(f)),
        -2.0f, 1e-4f);
  }
  // The 3 dB in each band would show if the switch were ignored.
  Shaping off = shaping(ShapingModel::Galileo, {3, 3, 3, 3, 3}, {125, 500, 4000, 20000});
  off.on = false;
  EXPECT_EQ(off.response(1000), unit);
  EXPECT_EQ(shaping(ShapingModel::Callisto, {3, 3, 3, 3, 3}, {62, 250, 1000, 4000}).response(0), unit);
  // A crossover that is not valid drops its step: the bands above keep their own ratios.
  const Shaping skipped = shaping(ShapingModel::Callisto, {6, 0, 0, 0, 0}, {nan, 250, 1000, 4000});
  // The step from 6 to 0 dB belongs to the NaN crossover and is dropped. The later steps go from 0
  // to 0 dB and change nothing, so the 6 dB of the first band reaches up to 20 kHz.
  EXPECT_NEAR(db(skipped.response(20)), 6.0f, 1e-3f);
  EXPECT_NEAR(db(skipped.response(20000)), 6.0f, 1e-3f);
}

TEST(HouseCurve, TableBassLiftAndOff) {
  // The second value is the bass lift in dB: at 63 Hz a lift of 9 reads as 9 dB below, while 10
  // kHz stays at -5.5 dB with a lift of 6 or 0.
  const House live{true, 6.0f};
  // Outside the table the end values hold: 10 Hz reads like 20 Hz, and 30 kHz like 20 kHz, with no
  // extrapolation.
  EXPECT_EQ(live.db_at(20), 0.0f);
  EXPECT_EQ(live.db_at(10), 0.0f);
  EXPECT_EQ(live.db_at(20000), -17.0f);
  EXPECT_EQ(live.db_at(30000), -17.0f);
  EXPECT_NEAR(live.db_at(10000), -5.5f, 1e-5f);
  EXPECT_NEAR((House{true, 9.0f}.db_at(63)), 9.0f, 1e-5f);
  EXPECT_NEAR((House{true, 0.0f}.db_at(10000)), -5.5f, 1e-5f);
  // Log-frequency interpolation between table rows: halfway from 2000 to 2500 Hz in log terms.
  EXPECT_NEAR(live.db_at(std::sqrt(2000.0f * 2500.0f)), -0.475f, 1e-4f);
  // Without a lift the curve is exactly 0 dB at these points, so the bass part comes from the lift
  // alone.
  for (float f : {25.0f, 100.0f, 400.0f, 1600.0f}) EXPECT_EQ((House{true, 0.0f}.db_at(f)), 0.0f) << f;
  // These are points where a curve that is on has a level, so a forgotten switch would be noticed.
  for (float f : {63.0f, 10000.0f, 20000.0f}) EXPECT_EQ((House{false, 6.0f}.db_at(f)), 0.0f) << f;
}

}  // namespace
