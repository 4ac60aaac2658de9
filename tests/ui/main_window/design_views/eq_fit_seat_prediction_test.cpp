// The seats as the strips would play them: the tuned source summed only with the sources chosen
// to sound with it, blanked where an unmeasured one would play, and the curve the plot draws
// from them with and without a picked seat.
#include <cmath>

#include <gtest/gtest.h>

#include "src/engine/tf/grid.hpp"
#include "src/ui/main_window/design_views/seat_prediction.hpp"
#include "src/ui/main_window/design_views/seat_prediction.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using main_window_test::grid_trace;

std::size_t point_at(float hz) {
  const auto& f = engine::tf::point_freq();
  return static_cast<std::size_t>(std::ranges::lower_bound(f, hz) - f.begin());
}

struct Room {
  std::vector<engine::trace::Trace> traces{grid_trace("Main L", "Position 1", 1), grid_trace("Main R", "Position 1", 2),
                                           grid_trace("Main L", "Position 2", 3)};
  engine::design::Design design{{Source::make("Main L"), Source::make("Main R"), Source::make("Sub")}};
  std::vector<std::vector<float>> reflections;
  std::vector<std::string> sources{"Main L", "Main R", "Sub"};
  std::vector<std::string> summed;
  SeatContext context() const { return {traces, design, reflections, sources, summed}; }
};

TEST(EqFitSeatPrediction, OnlyTheSummedSourcesSoundWithTheTunedOne) {
  Room room;
  const std::size_t k = point_at(1000);
  EXPECT_EQ(seat_prediction(room.context(), 9, false, false), std::nullopt);
  const auto alone = seat_prediction(room.context(), 0, false, false);
  ASSERT_TRUE(alone);
  EXPECT_NEAR(alone->points[k].mag_db, 0, 0.05);  // Main R measured there but not summed
  room.summed = {"Main R"};
  const auto both = seat_prediction(room.context(), 0, false, false);
  ASSERT_TRUE(both);
  EXPECT_NEAR(both->points[k].mag_db, 6.02, 0.05);
  // At the second position Main R has no trace: Main L alone, whatever is summed.
  const auto there = seat_prediction(room.context(), 2, false, false);
  ASSERT_TRUE(there);
  EXPECT_NEAR(there->points[k].mag_db, 0, 0.05);

  // The EQ only with its flag.
  room.design.sources[0].bands = {{.hz = 1000, .gain_db = -6, .q = 2, .on = true, .kind = engine::eqfit::BandKind::Peak}};
  room.summed.clear();
  EXPECT_NEAR(seat_prediction(room.context(), 0, false, true)->points[k].mag_db, -6, 0.1);
  EXPECT_NEAR(seat_prediction(room.context(), 0, false, false)->points[k].mag_db, 0, 0.05);
}

TEST(EqFitSeatPrediction, AnUnmeasuredSummedSourceBlanksWhereItWouldPlay) {
  Room room;
  room.summed = {"Sub"};  // never measured
  room.design.sources[2].lp = {.on = true, .kind = engine::design::FilterKind::LinkwitzRiley, .slope_db = 24, .hz = 100};
  const auto blanked = seat_prediction(room.context(), 0, true, false);
  const auto kept = seat_prediction(room.context(), 0, false, false);
  ASSERT_TRUE(blanked && kept);
  EXPECT_EQ(blanked->confidence[point_at(50)], 0);
  EXPECT_GT(blanked->confidence[point_at(2000)], 0.9f);
  EXPECT_GT(kept->confidence[point_at(50)], 0.9f);
}

TEST(EqFitSeatPrediction, TheSeatCurveShowsTheEqOnTheAverageOrThePickedSeat) {
  Room room;
  room.design.sources[0].bands = {{.hz = 1000, .gain_db = -6, .q = 2, .on = true, .kind = engine::eqfit::BandKind::Peak}};
  room.traces[2] = grid_trace("Main L", "Position 2", 3, 4);  // 4 dB louder
  const Seats seats = seats_in(room.traces, "Main L", "Position 1");
  ASSERT_EQ(seats.seats.size(), 2u);
  const std::size_t k = point_at(1000), low = point_at(50);
  const auto average = seat_curve(room.context(), seats, std::nullopt);
  ASSERT_TRUE(average);
  EXPECT_NEAR((*average)[k].mag_db - (*average)[low].mag_db, -6, 0.2);
  EXPECT_NEAR((*average)[low].mag_db, seats.average[low].mag_db, 0.05);

  const auto picked = seat_curve(room.context(), seats, "Position 2");
  ASSERT_TRUE(picked);
  // Drawn at the common level: the seat's own 4 dB less its offset.
  EXPECT_NEAR((*picked)[low].mag_db, seats.level + 4 - seats.seats[1].level, 0.05);
  EXPECT_NEAR((*picked)[k].mag_db - (*picked)[low].mag_db, -6, 0.2);
  EXPECT_EQ(seat_curve(room.context(), seats, "Nowhere"), average);  // naming no seat: the average

  Seats unused = seats;
  for (auto& s : unused.seats) s.used = false;
  EXPECT_EQ(seat_curve(room.context(), unused, std::nullopt), std::nullopt);
}

}  // namespace
