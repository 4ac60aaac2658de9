// The seats of the source being equalised: which trace stands for each position, its colour
// slot and level against the used seats, and when the memo holds nothing.
#include <gtest/gtest.h>

#include "src/ui/main_window/design_views/seats.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::trace::Trace;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;

// Takes the trace by value, so a fresh grid_trace can be wrapped in place and comes back changed
// in its used flag alone.
Trace unused(Trace t) {
  t.used = false;
  return t;
}

TEST(Seats, OneTracePerPositionWithItsColourAndLevel) {
  // Over all sources the positions run A, B, C, D, giving slots 0 to 3. "Main L" misses B, so its
  // three seats take slots 0, 2 and 3. Position A has three traces, of which the second is unused
  // and the third, at 20 dB, must lose to the first.
  const std::vector<Trace> traces = {
      grid_trace("Main L", "A", 1, -3), unused(grid_trace("Main L", "A", 2, 10)), grid_trace("Main L", "A", 3, 20),
      grid_trace("Sub", "B", 4),        grid_trace("Main L", "C", 5, 3),          unused(grid_trace("Main L", "D", 6, 9)),
  };
  const auto s = seats_in(traces, "Main L", "C");
  ASSERT_EQ(s.seats.size(), 3u);
  EXPECT_EQ(s.seats[0].trace, 0u) << "the first used trace of the position";
  EXPECT_EQ(s.seats[1].position, "C");
  EXPECT_EQ(s.seats[1].colour, 2u) << "B has no trace of this source but keeps its slot";
  EXPECT_EQ(s.seats[2].colour, 3u);
  EXPECT_FALSE(s.seats[2].used) << "a position with only unused traces still has a seat";
  // The used seats stand at -3 and 3 dB, so their mean is 0 and each offset equals the trace's own
  // level. Counting D's 9 dB would move the mean to 3 and make A read -6.
  EXPECT_NEAR(s.seats[0].level, -3, 0.1);
  EXPECT_NEAR(s.seats[1].level, 3, 0.1);
  EXPECT_NEAR(s.seats[2].level, 9, 0.1) << "against the used seats' mean, without moving them";
  EXPECT_EQ(s.level, s.seats[1].level);
  ASSERT_FALSE(s.average.empty());
  EXPECT_EQ(s.average.front().phase_deg, 0);

  // With no used seat there is no mean to measure against, so the level is 0 and not the trace's 5
  // dB.
  const auto none_used = seats_in({unused(grid_trace("Main L", "A", 1, 5))}, "Main L", "A");
  ASSERT_EQ(none_used.seats.size(), 1u);
  EXPECT_EQ(none_used.seats[0].level, 0);
  EXPECT_TRUE(none_used.average.empty());
  EXPECT_TRUE(seats_in(traces, "Front", "A").seats.empty());
  EXPECT_EQ(seats_in(traces, "Main L", "Z").level, 0) << "no seat at the current position";
}

TEST(Seats, TheMemoHoldsThemOnlyOnTheEqTabWithoutAZone) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  auto strip = engine::design::Source::make("Main L");
  // The zone is there so that index 0 names a real one when it is selected below.
  strip.zones = {{.position = "Position 2", .bands = {}, .peq = true, .air = {}}};
  p.design.sources = {strip};
  p.traces = {grid_trace("Main L", "Position 1", 1), grid_trace("Main L", "Position 2", 2)};
  f.connect(p);
  EXPECT_FALSE(f.cells.design.seats.peek()) << "Config tab";
  f.cells.panes.right_tab.set(2);
  ASSERT_TRUE(f.cells.design.seats.peek());
  EXPECT_EQ(f.cells.design.seats.peek()->seats.size(), 2u);
  // Asking for the prediction while the seats are held must leave the stored view empty, so the
  // two are not both drawn.
  f.cells.design.predicted.set(true);
  EXPECT_FALSE(f.cells.design.predicted_view.peek()) << "the seats are drawn instead of a stored view";
  f.cells.design.selected_zone.set(0);
  EXPECT_FALSE(f.cells.design.seats.peek()) << "a zone selected";
  // Clearing the selection is enough to bring the seats back; the tab has not changed since.
  f.cells.design.selected_zone.set(std::nullopt);
  EXPECT_TRUE(f.cells.design.seats.peek());
}

}  // namespace
