// Strip filter responses against a double-precision reference, and a strip's EQ at a position.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/engine/tf/grid.hpp"
#include "tests/engine/design/reference_filter.hpp"
#include "tests/engine/eqfit/reference_responses.hpp"

namespace {

using namespace engine::design;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using reference::Cd;

// Crosses five kinds, seven slopes, three corners and both slots, 210 filters in all, and holds
// each to the reference within the tolerance of expect_near. The failure text names the kind as
// its enum number.
TEST(FilterResponse, EveryKindAndSlopeMatchesTheReference) {
  const auto& grid = engine::tf::point_freq();
  const std::vector<FilterKind> kinds = {FilterKind::Butterworth, FilterKind::LinkwitzRiley,
                                         FilterKind::GalileoHp, FilterKind::GalileoLp,
                                         FilterKind::GalileoElliptic};
  // The odd values probe the order arithmetic. Slope 0 gives 0 / 6 = 0, which the reference lifts
  // to order 1. Linkwitz-Riley at 18 gives n = 3 and n / 2 = 1 by integer division, so it has the
  // same curve as at 12.
  const std::vector<std::uint8_t> slopes = {0, 6, 12, 18, 24, 36, 48};
  for (FilterKind kind : kinds)
    for (std::uint8_t slope : slopes)
      for (float corner : {80.0f, 1000.0f, 6300.0f})
        for (bool low_pass : {false, true}) {
          const Filter flt{true, kind, slope, corner};
          // A stride of 3 thins the grid to keep the sweep short while still spanning the whole
          // frequency range.
          for (std::size_t i = 0; i < grid.size(); i += 3)
            reference::expect_near(flt.response(low_pass, grid[i]), reference::filter(flt, low_pass, grid[i]),
                                   "kind " + std::to_string(static_cast<int>(kind)) + " slope " +
                                       std::to_string(slope) + " at " + std::to_string(corner) + " Hz" +
                                       (low_pass ? " low-pass" : " high-pass") + ", f " +
                                       std::to_string(grid[i]));
        }
}

TEST(FilterResponse, CornersAndFixedShapes) {
  // Slope 24 is a fourth-order Butterworth, whose magnitude at its own corner is 1 / sqrt(2)
  // whatever the order: 20 * log10(0.7071) = -3.01 dB.
  const float db_bw =
      20.0f * std::log10(std::abs(Filter{true, FilterKind::Butterworth, 24, 500}.response(true, 500)));
  EXPECT_NEAR(db_bw, -3.01f, 0.005f);
  EXPECT_NEAR(std::abs(Filter{true, FilterKind::Butterworth, 24, 500}.response(false, 500)), 0.70710678f,
              1e-5f);
  // Linkwitz-Riley squares a Butterworth of half the order, so the corner magnitude is 0.7071 *
  // 0.7071 = 0.5.
  EXPECT_NEAR(std::abs(Filter{true, FilterKind::LinkwitzRiley, 24, 500}.response(false, 500)), 0.5f, 1e-5f);
  // 6 dB/oct Linkwitz-Riley is the 12 dB/oct one; slopes below 6 give a first-order Butterworth.
  for (float f : {50.0f, 500.0f, 5000.0f}) {
    // Exact equality is intended: 6 / 6 / 2 = 0 is raised to 1 and 12 / 6 / 2 is 1, so both slopes
    // must reach the same order and run the same arithmetic.
    EXPECT_EQ(Filter({true, FilterKind::LinkwitzRiley, 6, 500}).response(true, f),
              Filter({true, FilterKind::LinkwitzRiley, 12, 500}).response(true, f));
    EXPECT_EQ(Filter({true, FilterKind::Butterworth, 3, 500}).response(true, f),
              Filter({true, FilterKind::Butterworth, 6, 500}).response(true, f));
  }
  // Galileo shapes ignore the slot and the slope.
  const Filter hp{true, FilterKind::GalileoHp, 24, 1000};
  // At 1030 Hz the scaled variable is exactly j, so the quadratic reduces to j / 0.91 and the
  // magnitude is its Q of 0.91.
  EXPECT_NEAR(std::abs(hp.response(false, 1030)), 0.91f, 1e-4f);
  EXPECT_EQ(hp.response(true, 700), hp.response(false, 700));
  EXPECT_EQ(hp.response(true, 700), (Filter{true, FilterKind::GalileoHp, 6, 1000}.response(true, 700)));
  EXPECT_NEAR(std::abs(hp.response(false, 1e6f)), 1.0f, 1e-3f);
  const Filter ell{true, FilterKind::GalileoElliptic, 24, 1000};
  // Far below the corner both quadratics tend to 1 and only the factor (0.33 / 1.03)^2 = 0.1027 is
  // left, which is -19.77 dB.
  EXPECT_NEAR(20.0f * std::log10(std::abs(ell.response(false, 1.0f))), -19.77f, 0.01f);
}

// Pins the exact value 1 + 0j for a frequency at or below zero, a corner that is not positive and
// finite, and a filter that is off. Callers can multiply by the result without a check of their
// own.
TEST(FilterResponse, UnitWhereItDoesNotApply) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::complex<float> unit{1.0f, 0.0f};
  const Filter on{true, FilterKind::Butterworth, 24, 1000};
  for (float f : {0.0f, -100.0f}) EXPECT_EQ(on.response(true, f), unit) << f;
  // The frequency of 300 Hz is valid here, so the corner alone has to trigger the unit result.
  for (float hz : {0.0f, -5.0f, inf, nan})
    EXPECT_EQ((Filter{true, FilterKind::LinkwitzRiley, 24, hz}.response(false, 300)), unit) << hz;
  // If it were on, this low-pass would give about 1 / 625 at five times its corner, so ignoring
  // the switch could not go unnoticed.
  EXPECT_EQ((Filter{false, FilterKind::Butterworth, 24, 1000}.response(true, 5000)), unit);
}

Band peak(float hz, float gain, float q, bool on = true) { return {hz, gain, q, on, BandKind::Peak}; }

// Builds the expected curve as a complex product of reference responses and compares eq_at for no
// position, a position with two zones and a position without any.
TEST(EqAt, ShapingBandsAndTheZonesOfThePosition) {
  Source s = Source::make("main");
  s.shaping.on = true;
  s.shaping.gain_db = {2, 1, -1, 0, 0};
  s.bands = {peak(200, -4, 2), peak(3000, 3, 1)};
  Zone a{"Seat A", {peak(1000, -6, 4)}, true, {}};
  a.air.on = true;
  a.air.band = {8000, 3, 0.7f, true, BandKind::HighShelf};
  Zone again{"Seat A", {peak(500, 2, 2)}, false, {}};  // bands off, air on: the air still counts
  again.air.on = true;
  again.air.band = {6000, 2, 0.7f, true, BandKind::HighShelf};
  // Two zones share the position "Seat A" and both must count, while the band of "Seat B" must not
  // reach the results for other positions.
  s.zones = {a, again, Zone{"Seat B", {peak(100, 6, 1)}, true, {}}};

  const auto& grid = engine::tf::point_freq();
  for (std::size_t i = 0; i < grid.size(); i += 5) {
    const double f = grid[i];
    const Cd strip =
        reference::shaping(s.shaping, f) * reference::band(s.bands[0], f) * reference::band(s.bands[1], f);
    reference::expect_near(s.eq_at("", grid[i]), strip, "no position");
    // The 500 Hz band of the second zone is missing from this product because that zone has peq
    // off.
    reference::expect_near(s.eq_at("Seat A", grid[i]),
                           strip * reference::band(a.air.band, f) * reference::band(a.bands[0], f) *
                               reference::band(again.air.band, f),
                           "Seat A");
    reference::expect_near(s.eq_at("Seat C", grid[i]), strip, "no zone");
  }
  // Without `peq` the strip's own bands drop out; at f <= 0 everything is unit.
  s.peq = false;
  // 200 Hz is the centre of the -4 dB band, where a band that was still applied would show most.
  reference::expect_near(s.eq_at("", 200), reference::shaping(s.shaping, 200), "peq off");
  EXPECT_EQ(s.eq_at("Seat A", 0), std::complex<float>(1, 0));
  EXPECT_EQ(s.eq_at("Seat A", -1), std::complex<float>(1, 0));
}

}  // namespace
