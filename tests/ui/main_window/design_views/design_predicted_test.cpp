// The Predicted switch and the stored view: the selected trace with its seat count, the sum of
// the strips' used traces at the position, and one zone's trace through its strip.
#include <gtest/gtest.h>

#include <cmath>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/design/predicted.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using engine::trace::Trace;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;

// The level at 1 kHz of a view's curve.
float db_at_1k(const engine::wire::Snapshot& view) {
  for (const auto& p : view.points)
    if (p.freq >= 1000) return p.mag_db;
  return NAN;
}

TEST(PredictedSwitch, RefusesDuringARunAndNotesAnEmptyPosition) {
  struct Case {
    const char* what;
    bool running;
    std::uint64_t tab;
    bool session;
    std::vector<Trace> traces;
    bool on;
    std::string note;
  };
  Trace unused = grid_trace("Main L", "Position 1", 1);
  unused.used = false;
  const std::string empty(PREDICTED_EMPTY_NOTE);
  const Case cases[] = {
      {"a run is on", true, 0, false, {grid_trace("Main L", "Position 1", 1)}, false, "before"},
      {"a used trace here", false, 0, false, {grid_trace("Main R", "Position 1", 1)}, true, "before"},
      {"only elsewhere", false, 0, false, {grid_trace("Main L", "Position 2", 1)}, true, empty},
      {"not used", false, 0, false, {unused}, true, empty},
      {"EQ tab: another source's trace", false, 2, false, {grid_trace("Main R", "Position 1", 1)}, true, empty},
      {"EQ tab: the current source's", false, 2, false, {grid_trace("Main L", "Position 1", 1)}, true, "before"},
      {"an alignment is open", false, 0, true, {}, true, "before"},
  };
  for (const Case& c : cases) {
    DesignFixture f;
    f.cells.shared.engine.sources.set({"Main L", "Main R"});
    f.cells.shared.engine.position.set("Position 1");
    f.cells.shared.engine.traces.set(c.traces);
    f.cells.view.live.update([&](engine::wire::Snapshot& s) { s.running = c.running; });
    f.cells.panes.right_tab.set(c.tab);
    AlignSession session;
    session.source = "Main L";
    if (c.session) f.cells.tools.align_session.set(session);
    f.cells.design.selected_trace.set(0);
    f.cells.shared.note.set("before");
    set_predicted(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, true);
    EXPECT_EQ(f.cells.design.predicted.peek(), c.on) << c.what;
    EXPECT_EQ(f.cells.design.selected_trace.peek().has_value(), !c.on) << c.what;
    EXPECT_EQ(f.cells.shared.note.peek(), c.note) << c.what;
    set_predicted(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, false);
    EXPECT_FALSE(f.cells.design.predicted.peek());
  }
}

TEST(PredictedView, TheSelectedTraceCountsItsSourcesSeats) {
  Trace unused = grid_trace("Main L", "Position 3", 4);
  unused.used = false;
  const std::vector<Trace> traces = {grid_trace("Main L", "Position 1", 1), grid_trace("Main L", "Position 2", 2),
                                     grid_trace("Main L", "Position 2", 3), unused,
                                     grid_trace("Main R", "Position 4", 5)};
  const engine::design::Design design;
  const std::string position = "Position 1", source = "Main L";
  const auto view = [&](std::optional<std::uint64_t> selected) {
    return predicted_view_of({.traces = traces, .design = design, .position = position, .source = source,
                              .zone = std::nullopt, .selected = selected});
  };
  EXPECT_FALSE(view(std::nullopt));
  EXPECT_FALSE(view(9));
  const auto two = view(0);
  ASSERT_TRUE(two);
  EXPECT_TRUE(two->status.ends_with(", 2 seats")) << two->status;
  EXPECT_TRUE(view(4)->status.ends_with(", 1 seat")) << view(4)->status;
  auto alone = traces;
  alone[3].source = "Sub";  // a source without any used trace
  EXPECT_TRUE(predicted_view_of({.traces = alone, .design = design, .position = position, .source = source,
                                 .zone = std::nullopt, .selected = 3})
                  ->status.ends_with(", 0 seats"));
}

TEST(PredictedView, SumsTheStripsWithUsedTracesAtThePosition) {
  engine::design::Design design{{Source::make("Main L"), Source::make("Main R"), Source::make("Sub")}};
  const std::vector<Trace> traces = {grid_trace("Main L", "Position 1", 1, -6), grid_trace("Main R", "Position 1", 2, -6),
                                     grid_trace("Sub", "Position 2", 3, -6), grid_trace("Front", "Position 1", 4, 20)};
  const std::string position = "Position 1", source = "Main L";
  PredictedInputs in{.traces = traces, .design = design, .position = position, .source = source, .zone = std::nullopt,
                     .selected = 0, .right_tab = 0, .predicted = true};
  const auto sum = predicted_view_of(in);
  ASSERT_TRUE(sum);
  // Two equal sources in phase: +6 dB; the Sub (elsewhere) and Front (no strip) add nothing.
  EXPECT_NEAR(db_at_1k(*sum), 0.0f, 0.1f);

  in.seats = true;
  EXPECT_FALSE(predicted_view_of(in)) << "the seats are drawn instead";
  in.seats = false;
  engine::design::Design none{{Source::make("Front Fill")}};
  EXPECT_FALSE(predicted_view_of({.traces = traces, .design = none, .position = position, .source = source,
                                  .zone = std::nullopt, .selected = std::nullopt, .right_tab = 0, .predicted = true}));
}

TEST(PredictedView, OnTheEqTabAZonesTraceGoesThroughTheStripWithTheZonesBands) {
  Source strip = Source::make("Main L");
  strip.bands.clear();
  strip.gain_db = -3;
  strip.zones = {{.position = "Position 2", .bands = {{.hz = 1000, .gain_db = -6, .q = 0.7f}}, .peq = true, .air = {}}};
  engine::design::Design design{{strip}};
  const std::vector<Trace> traces = {grid_trace("Main L", "Position 1", 1), grid_trace("Main L", "Position 2", 2)};
  const std::string position = "Position 1", source = "Main L";
  PredictedInputs in{.traces = traces, .design = design, .position = position, .source = source,
                     .zone = "Position 2", .selected = std::nullopt, .right_tab = EQ_TAB, .predicted = true};
  const auto view = predicted_view_of(in);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->subject, "Main L @ Position 2 through its strip");
  EXPECT_NEAR(db_at_1k(*view), -9.0f, 0.3f);
  in.zone = std::nullopt;
  EXPECT_FALSE(predicted_view_of(in));
}

TEST(PredictedView, TheMemoFollowsTheCells) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.design.sources = {Source::make("Main L"), Source::make("Main R")};
  p.traces = {grid_trace("Main L", "Position 1", 1), grid_trace("Main R", "Position 1", 2)};
  f.connect(p);
  EXPECT_FALSE(f.cells.design.predicted_view.peek());
  f.cells.design.selected_trace.set(1);
  ASSERT_TRUE(f.cells.design.predicted_view.peek());
  EXPECT_EQ(f.cells.design.predicted_view.peek()->subject, "Main R @ Position 1");
  set_predicted(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, true);
  ASSERT_TRUE(f.cells.design.predicted_view.peek());
  EXPECT_EQ(f.cells.design.predicted_view.peek()->subject, "Predicted");
  EXPECT_EQ(f.cells.design.reflection_dbs.peek().size(), 2u);
}

TEST(DesignProcessedTrace, TheUsedTraceHereThroughItsStripWithOrWithoutFilters) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  Source strip = Source::make("Main L");
  strip.gain_db = -6;
  strip.lp.on = true;
  strip.lp.hz = 100;
  p.design.sources = {strip};
  p.traces = {grid_trace("Main L", "Position 2", 1, 10), grid_trace("Main L", "Position 1", 2)};
  f.connect(p);
  const auto with = processed_trace(f.cells.shared, "Main L");
  const auto without = processed_trace_without_filters(f.cells.shared, "Main L");
  ASSERT_TRUE(with && without);
  const auto view = [](const Trace& t) { return engine::wire::Snapshot::of_trace(t); };
  EXPECT_NEAR(db_at_1k(view(*without)), -6.0f, 0.1f);
  EXPECT_LT(db_at_1k(view(*with)), -30.0f) << "the low-pass at 100 Hz";
  EXPECT_FALSE(processed_trace(f.cells.shared, "Main R"));
}

}  // namespace
