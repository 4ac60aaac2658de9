// The plot's handles on the EQ tab, display-less: the list the render hands the plot (band
// points, or the shaping's gain spans and knee lines) and what drags and wheel turns store.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/ui/main_window/design/eq_handles.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/project_values.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using engine::eqfit::Band;
using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;
using main_window_test::DesignFixture;
using ui::tf_plot::HandleShape;

// Checks the plot's handles in both directions: eq_handles builds the list from a strip, and
// drag_handle and wheel_handle take a handle by its index in that list. The order is therefore a
// contract: bands in strip order, or, with the shaping card open, all gains and then all knees. In
// between, project_values shows how the tab, the selected zone and the card choose the list. Edits
// run in a connected DesignFixture, and the strip it sent is what gets examined.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr float INF_F = std::numeric_limits<float>::infinity();

// The bands cover the cases the tests need: one is switched off, and the last has a Q of 25, above
// the 20 that a drag allows.
Source strip_with_bands() {
  Source s = Source::make("Main L");
  s.peq = true;
  s.bands = {{.hz = 65.9f, .gain_db = -3, .q = 2, .on = true},
             {.hz = 1000, .gain_db = 4.25f, .q = 0.5f, .on = false},
             {.hz = 8000, .gain_db = 0, .q = 25, .on = true}};
  return s;
}

TEST(EqHandles, BandPointsLabelledFromOneWithTheirHintsAndOffClasses) {
  Source s = strip_with_bands();
  // The second argument tells whether the EQ tab is showing, the third whether the shaping card is
  // open. Without the tab the card makes no difference.
  EXPECT_TRUE(eq_handles(s, false, false).empty()) << "no handles off the EQ tab";
  EXPECT_TRUE(eq_handles(s, false, true).empty());

  auto h = eq_handles(s, true, false);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].title, "Band 1: 65.9 Hz -3.0 dB Q 2.0; drag to move, wheel for Q");
  // 4.25 is exact in binary and lies halfway between 4.2 and 4.3, and the tie goes to the even
  // digit, hence +4.2.
  EXPECT_EQ(h[1].title, "Band 2: 1000 Hz +4.2 dB Q 0.5; drag to move, wheel for Q");
  // The frequency as the EQ card's field shows it: one decimal at most.
  const std::pair<float, const char*> shown_hz[] = {{983.7448f, "983.7"}, {63.04f, "63"}, {12499.96f, "12500"}};
  for (auto [hz, text] : shown_hz) {
    // A copy, since s is compared with h again below. A zero decimal is dropped after rounding:
    // 63.04 becomes 63, and 12499.96 rounds up to 12500.
    Source moved = s;
    moved.bands[0].hz = hz;
    EXPECT_EQ(eq_handles(moved, true, false)[0].title,
              std::string("Band 1: ") + text + " Hz -3.0 dB Q 2.0; drag to move, wheel for Q");
  }
  for (std::size_t i = 0; i < h.size(); ++i) {
    EXPECT_EQ(h[i].label, std::to_string(i + 1));
    EXPECT_EQ(h[i].freq, s.bands[i].hz);
    EXPECT_EQ(h[i].gain, s.bands[i].gain_db);
    EXPECT_TRUE(std::holds_alternative<HandleShape::Point>(h[i].shape.value));
  }
  EXPECT_EQ(h[0].class_, "");
  EXPECT_EQ(h[1].class_, "off") << "a band switched off";
  // The strip's switch overrides the bands' own: bands 1 and 3 are on and still get the off class.
  s.peq = false;
  for (const auto& handle : eq_handles(s, true, false)) EXPECT_EQ(handle.class_, "off") << "the bands out of the strip";
}

TEST(EqHandles, ShapingGainSpansThenKneeLinesPerModel) {
  struct Case {
    ShapingModel model;
    std::vector<float> edges;  // 20 Hz, the knees in use, 20 kHz
  };
  // Only the first two knees are set below, so the later edges are the model's nominal ones: 4000
  // for Galileo, 1000 and 4000 for Callisto.
  const Case cases[] = {{ShapingModel::Galileo, {20, 100, 400, 4000, 20000}},
                        {ShapingModel::Callisto, {20, 100, 400, 1000, 4000, 20000}}};
  for (const Case& c : cases) {
    Source s = Source::make("Main L");
    s.shaping = Shaping::nominal(c.model);
    s.shaping.hz[0] = 100;
    s.shaping.hz[1] = 400;
    // Galileo uses the first four gains and must ignore the fifth; Callisto uses all five.
    s.shaping.gain_db = {-3, 1.5f, 0, 6, -2};
    // The two outer edges are the ends of the range, not knees. Galileo has 5 - 2 = 3 knees and so
    // 7 handles, Callisto 6 - 2 = 4 and so 9.
    const std::size_t knees = c.edges.size() - 2;
    auto h = eq_handles(s, true, true);
    ASSERT_EQ(h.size(), 2 * knees + 1);
    // There is one gain more than there are knees, hence the <=; gain i spans from edge i to edge
    // i + 1.
    for (std::size_t i = 0; i <= knees; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(h[i].label, "");
      EXPECT_EQ(h[i].class_, "shaping off");
      EXPECT_EQ(h[i].gain, s.shaping.gain_db[i]);
      EXPECT_EQ(h[i].shape, (HandleShape{HandleShape::Horizontal{c.edges[i], c.edges[i + 1]}}));
    }
    // The middle is taken on a logarithmic scale: the square root of 100 * 400 is 200, where the
    // plain average would be 250.
    EXPECT_FLOAT_EQ(h[1].freq, 200) << "the band between knees at 100 and 400 Hz stands at 200 Hz";
    EXPECT_EQ(h[1].title, "Gain 2: +1.5 dB; drag up or down");
    for (std::size_t j = 0; j < knees; ++j) {
      // Knees follow the knees + 1 gains, so for Galileo the first knee is at index 4.
      const auto& k = h[knees + 1 + j];
      SCOPED_TRACE(j);
      EXPECT_EQ(k.class_, "xover off");
      EXPECT_EQ(k.freq, c.edges[j + 1]);
      // A knee's line joins the gains on its two sides and its handle sits halfway: between -3 and
      // 1.5 dB that is -0.75 dB.
      EXPECT_EQ(k.gain, (s.shaping.gain_db[j] + s.shaping.gain_db[j + 1]) / 2);
      EXPECT_EQ(k.shape, (HandleShape{HandleShape::Vertical{s.shaping.gain_db[j], s.shaping.gain_db[j + 1]}}));
    }
    EXPECT_EQ(h[knees + 1].title, "Knee 1: 100 Hz; drag left or right");
    s.shaping.hz[0] = 123.4567f;  // as a drag leaves it: the hint writes it as the knee's field does
    EXPECT_EQ(eq_handles(s, true, true)[knees + 1].title, "Knee 1: 123 Hz; drag left or right");

    // The nominal shaping is off, which gave the off classes above. Now the first handle, a gain,
    // and the last, a knee, both lose it.
    s.shaping.on = true;
    h = eq_handles(s, true, true);
    EXPECT_EQ(h.front().class_, "shaping");
    EXPECT_EQ(h.back().class_, "xover");
  }
}

TEST(EqHandles, TheRenderPreparesThemForTheTabAndCardOnScreen) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  p.design.sources = {strip_with_bands()};
  // The zone has one band against the strip's three, so the size of the list alone tells whose
  // bands were used.
  p.design.sources[0].zones = {{.position = "Position 2", .bands = {{.hz = 250, .gain_db = -6}}, .peq = true, .air = {}}};
  f.connect(p);
  EXPECT_TRUE(
      project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes).plot_handle_list.empty())
      << "the Config tab has no handles";
  f.cells.panes.right_tab.set(EQ_TAB);
  EXPECT_EQ(
      project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes).plot_handle_list.size(),
      3u);
  f.cells.design.selected_zone.set(0);
  auto zone = project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes).plot_handle_list;
  ASSERT_EQ(zone.size(), 1u) << "a selected zone's bands stand in for the strip's";
  EXPECT_EQ(zone[0].freq, 250);
  // The zone is still selected, but an open shaping card replaces its band handle with the
  // shaping's.
  f.cells.tools.shaping_open.set(true);
  EXPECT_EQ(
      project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes).plot_handle_list.size(),
      7u)
      << "Galileo: four gains and three knees";
}

// One drag or wheel turn on the strip Main L as the test sets it up; `after` is what the window
// sent (none when nothing was sent).
struct EditCase {
  std::string what;
  bool shaping;
  ShapingModel model;
  std::function<void(const Cells&)> act;
  // before is the strip as the test built it, for results that depend on the old value; after is
  // null when nothing was sent.
  std::function<void(const Source& before, const Source* after)> check;
};

void nothing_sent(const Source&, const Source* after) { EXPECT_EQ(after, nullptr); }

TEST(EqHandles, DragsAndWheelTurnsStoreHeldValuesAndTurnPredictedOn) {
  // The last arguments of drag_handle are index, frequency and gain, those of wheel_handle index
  // and turn. The shaping flag decides what the index counts: bands 0 to 2 when closed; when open,
  // gains 0 to 3 and knees 4 to 6 for Galileo, gains 0 to 4 and knees 5 to 8 for Callisto.
  const EditCase cases[] = {
      {"band past the top right", false, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 1, 25000, 20); },
       [](const Source&, const Source* a) {
         // Leaves the check here if nothing was sent, before the null pointer is read.
         ASSERT_TRUE(a);
         EXPECT_EQ(a->bands[1].hz, 20000);
         EXPECT_EQ(a->bands[1].gain_db, 12);
         EXPECT_TRUE(a->bands[1].on) << "a band that was off comes on";
       }},
      {"band past the bottom left", false, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 2, 5, -30); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         EXPECT_EQ(a->bands[2].hz, 20);
         // The gain range is not symmetric: a drag to -30 stops at -15, while one to 20 stops at
         // 12.
         EXPECT_EQ(a->bands[2].gain_db, -15);
         EXPECT_EQ(a->bands[2].q, 20) << "a Q out of range is pulled in by the first drag";
       }},
      {"band index past the list", false, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 3, 100, 0); },
       nothing_sent},
      {"drag not a number", false, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 0, NAN_F, 3); },
       nothing_sent},
      {"drag infinite", true, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 0, 100, INF_F); },
       nothing_sent},
      {"wheel one line down", false, ShapingModel::Galileo,
       [](const Cells& c) { wheel_handle(c.shared, c.view, c.design, c.tools, c.panes, 1, 20); },
       [](const Source& b, const Source* a) {
         ASSERT_TRUE(a);
         // The factor is 1.02 for every 4 units of turn, and turning down narrows the value: 20
         // units are 5 steps, so Q 0.5 becomes about 0.453.
         EXPECT_NEAR(a->bands[1].q, b.bands[1].q * std::pow(1.02, -5), 1e-6);
         EXPECT_TRUE(a->bands[1].on);
       }},
      {"wheel one line up", false, ShapingModel::Galileo,
       [](const Cells& c) { wheel_handle(c.shared, c.view, c.design, c.tools, c.panes, 0, -20); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         // The same 5 steps upward multiply by 1.02 to the fifth, about 1.104, so Q 2 becomes
         // about 2.208.
         EXPECT_NEAR(a->bands[0].q, 2 * 1.104, 1e-3);
       }},
      {"wheel holds Q to 0.3", false, ShapingModel::Galileo,
       [](const Cells& c) { wheel_handle(c.shared, c.view, c.design, c.tools, c.panes, 1, 2000); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         // 2000 units are 500 steps down, which would leave Q near zero without the lower limit.
         EXPECT_FLOAT_EQ(a->bands[1].q, 0.3f);
       }},
      {"wheel not a number", false, ShapingModel::Galileo,
       [](const Cells& c) { wheel_handle(c.shared, c.view, c.design, c.tools, c.panes, 0, NAN_F); },
       nothing_sent},
      {"wheel past the list", false, ShapingModel::Galileo,
       [](const Cells& c) { wheel_handle(c.shared, c.view, c.design, c.tools, c.panes, 5, 20); },
       nothing_sent},
      {"wheel on a shaping handle", true, ShapingModel::Galileo,
       [](const Cells& c) { wheel_handle(c.shared, c.view, c.design, c.tools, c.panes, 0, 20); },
       nothing_sent},
      {"gain to the top", true, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 3, 1000, 20); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         // Index 3 is Galileo's last gain. The drag's 20 dB is held to the same 12 dB as a band's.
         EXPECT_EQ(a->shaping.gain_db[3], 12);
         EXPECT_TRUE(a->shaping.on);
       }},
      {"first knee past the second", true, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 4, 5000, 0); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         EXPECT_EQ(a->shaping.hz[0], 5000);
         // 1.259921 is the cube root of 2. With the first knee at 5000 Hz the second goes to about
         // 6300 and the third to about 7937, so the knees stay in rising order.
         EXPECT_FLOAT_EQ(a->shaping.hz[1], 5000 * 1.259921f) << "the second is pushed a third of an octave up";
         EXPECT_FLOAT_EQ(a->shaping.hz[2], a->shaping.hz[1] * 1.259921f) << "and the third past it";
         EXPECT_TRUE(a->shaping.on);
       }},
      {"knee below 20 Hz", true, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 4, 5, 0); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         EXPECT_EQ(a->shaping.hz[0], 20);
       }},
      {"Galileo has no fourth knee", true, ShapingModel::Galileo,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 7, 5000, 0); },
       nothing_sent},
      {"Callisto's fifth gain", true, ShapingModel::Callisto,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 4, 100, -9); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         // Index 4 is still a gain here, where in Galileo's list it is the first knee.
         EXPECT_EQ(a->shaping.gain_db[4], -9);
       }},
      {"Callisto's fourth knee", true, ShapingModel::Callisto,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 8, 25000, 0); },
       [](const Source&, const Source* a) {
         ASSERT_TRUE(a);
         // Index 8 is the fourth knee, after five gains and three knees.
         EXPECT_EQ(a->shaping.hz[3], 20000);
         EXPECT_EQ(a->shaping.hz[0], 62) << "the others stay";
       }},
      {"Callisto past its last knee", true, ShapingModel::Callisto,
       [](const Cells& c) { drag_handle(c.shared, c.view, c.design, c.tools, c.panes, 9, 100, 0); },
       nothing_sent},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for every case means that Predicted starts off and no strip sent by an earlier
    // case is counted.
    DesignFixture f;
    proto::Project p;
    p.sources = {"Main L"};
    p.design.sources = {strip_with_bands()};
    p.design.sources[0].shaping = Shaping::nominal(c.model);
    f.connect(p);
    f.cells.panes.right_tab.set(EQ_TAB);
    f.cells.tools.shaping_open.set(c.shaping);
    f.in_window([&] { c.act(f.cells); });
    const auto sent = f.sent_strips();
    ASSERT_LE(sent.size(), 1u);
    // The pointer looks into sent, which has to stay alive until the check returns.
    c.check(p.design.sources[0], sent.empty() ? nullptr : &sent[0]);
    EXPECT_EQ(f.cells.design.predicted.peek(), !sent.empty()) << "Predicted comes on with an edit, only then";
  }
}

TEST(EqHandles, WithAZoneSelectedTheDragMovesTheZonesBand) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  p.design.sources = {strip_with_bands()};
  p.design.sources[0].zones = {{.position = "Position 2", .bands = {{.hz = 250, .gain_db = -6}}, .peq = true, .air = {}}};
  // The helper's Q of 25 is outside the range that drags hold to; a value inside it keeps that
  // correction out of the comparison with own.
  p.design.sources[0].bands[2].q = 4;  // as the engine keeps it
  f.connect(p);
  f.cells.panes.right_tab.set(EQ_TAB);
  f.cells.design.selected_zone.set(0);
  const auto own = f.cells.shared.engine.design.peek().sources[0].bands;
  // Index 0 now means the zone's only band, not the strip's first. The whole strip is sent with
  // the zone inside it, so both can be checked in one message.
  f.in_window([&] {
    drag_handle(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes, 0, 500, 3);
  });
  const auto sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bands, own) << "the strip's own bands stay";
  EXPECT_EQ(sent[0].zones[0].bands[0].hz, 500);
  EXPECT_EQ(sent[0].zones[0].bands[0].gain_db, 3);
}

}  // namespace
