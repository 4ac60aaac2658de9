// The Fit: which traces are its seats, each of its outcomes with its one note, a zone fit that
// writes only the zone's bands, a result dropped when the strip changed while it ran, Reset and
// the zone choice; and the Fit card's controls.
#include <cmath>
#include <complex>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "src/engine/eqfit/resize_bands.hpp"
#include "src/ui/main_window/design/fit.hpp"
#include "src/ui/main_window/right_pane/eq/fit_card.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/shown_strip.hpp"
#include "tests/support/eventually.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using engine::trace::Trace;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;

// A trace of the room's kind: flat but for a +6 dB peak at 1 kHz.
Trace peaked(std::string source, std::string position, std::uint32_t id) {
  // The points are replaced through with_points, which returns a new trace; the id is set on that
  // result so that it is the requested one in any case.
  Trace t = grid_trace(source, position, id);
  const Band peak{.hz = 1000, .gain_db = 6, .q = 2, .on = true, .kind = BandKind::Peak};
  std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
  const auto& f = engine::tf::point_freq();
  // Each grid point gets the peak's response at its own frequency with confidence 1, which lets
  // the fit use it; the "no confident point" case below relies on the opposite.
  for (std::size_t i = 0; i < bins.size(); ++i) bins[i] = {peak.response(f[i]), 1};
  Trace out = t.with_points(bins);
  out.id = id;
  return out;
}

// The results are indices into the vector, not trace ids. For Main L at all positions, index 0 is
// unticked, so A gives 1; index 2 belongs to Main R; B gives 3; index 4 is unticked, so C gives
// nothing. A position as the third argument narrows the search to that one, and an unknown source
// gives an empty list.
TEST(EqFit, SeatsAreTheFirstUsedTraceOfTheSourceAtEachPosition) {
  std::vector<Trace> traces{grid_trace("Main L", "A", 1), grid_trace("Main L", "A", 2), grid_trace("Main R", "B", 3),
                            grid_trace("Main L", "B", 4), grid_trace("Main L", "C", 5)};
  traces[0].used = false;  // unticked: the second trace at A stands for it, no fallback past it
  traces[4].used = false;  // C has no used trace of Main L: skipped
  EXPECT_EQ(fit_seats(traces, "Main L", std::nullopt), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(fit_seats(traces, "Main L", "B"), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(fit_seats(traces, "Main L", "C"), (std::vector<std::uint64_t>{}));
  EXPECT_EQ(fit_seats(traces, "Sub", std::nullopt), (std::vector<std::uint64_t>{}));
}

// A connected window with the one strip Main L and the given traces, ready for run_fit. Tests
// change the strip and traces before they pass them in, so the project arrives complete.
struct Fitting : DesignFixture {
  explicit Fitting(Source strip, std::vector<Trace> traces) {
    proto::Project p;
    p.sources = {"Main L"};
    p.design.sources = {std::move(strip)};
    p.traces = std::move(traces);
    connect(p);
    // With a flat target, the +6 dB peak of the traces is the whole error, so the expected
    // correction is known: about -6 dB at 1 kHz.
    cells.shared.engine.settings.set(&engine::settings::EngineSettings::target, engine::eqfit::Curve::Flat);
    cells.panes.right_tab.set(2);
    h.settle();
  }
  // This is a reference into the current design. A test that compares before with after takes a
  // copy first.
  const Source& strip() { return cells.shared.engine.design.peek().sources.at(0); }
  // Starts a fit as the Fit button does and waits for its note.
  void fit(const std::function<void()>& meanwhile = [] {}) {
    // An empty note is the sign that no answer has come yet; a note left from an earlier fit would
    // end the wait below at once.
    cells.shared.note.set(std::string());
    in_window([&] {
      run_fit(cells.shared, cells.view, cells.design, cells.tools, cells.panes);
      meanwhile();
    });
    ASSERT_TRUE(test_support::eventually([&] {
      h.settle();
      return !cells.shared.note.peek().empty();
    }));
  }
};

// The bands are cleared before they are resized, so they depend on the count alone. Tests use
// this: main_l(8).bands made afresh equals the bands of an untouched strip with eight.
Source main_l(std::size_t bands) {
  Source s = Source::make("Main L");
  s.bands.clear();
  engine::eqfit::resize_bands(s.bands, bands);
  return s;
}

// The peak's inverse has to turn up in one band that is on, within 900 to 1100 Hz and -5 to -7 dB.
// The two numbers in the note are the error before and after, and the second must be the smaller.
TEST(EqFit, TwoSeatsTakeThePeakDownAndShowThePrediction) {
  Fitting f(main_l(8), {peaked("Main L", "Position 1", 1), peaked("Main L", "Position 2", 2)});
  f.fit();
  std::smatch m;
  const std::string note = f.cells.shared.note.peek();
  ASSERT_TRUE(std::regex_match(note, m, std::regex(R"(EQ fit for Main L: (\d+\.\d) dB rms down to (\d+\.\d) dB)")))
      << note;
  EXPECT_LT(std::stod(m[2]), std::stod(m[1]));
  const auto& bands = f.strip().bands;
  EXPECT_EQ(bands.size(), 8u);
  EXPECT_TRUE(std::ranges::any_of(bands, [](const Band& b) {
    return b.on && std::fabs(b.hz - 1000) <= 100 && std::fabs(b.gain_db + 6) <= 1;
  })) << note;
  EXPECT_TRUE(f.strip().peq);
  EXPECT_TRUE(f.cells.design.predicted.peek());
  EXPECT_EQ(f.cells.tools.fit_disagreement.peek().first, "Main L");
  // Bands and the EQ switch reach the engine together in one strip edit.
  EXPECT_EQ(f.sent_strips().size(), 1u);
}

// Each case spoils the strip or its traces before the window opens, runs one fit and expects its
// note. Strip, sent edits, Predicted and the disagreement all have to stay as they were.
TEST(EqFit, OutcomesThatChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(Source&, std::vector<Trace>&)> setup;
    std::string note;
  };
  const std::vector<Case> cases{
      {"no ticked seat", [](Source&, std::vector<Trace>& t) { for (auto& x : t) x.used = false; },
       "No trace of Main L to fit"},
      {"crossed filters",
       [](Source& s, std::vector<Trace>&) {
         // The high-pass sits above the low-pass, so the range to fit would run from 5000 up to
         // 1000 Hz and is empty. The note names both corners in that order.
         s.hp = {.on = true, .kind = engine::design::FilterKind::Butterworth, .slope_db = 12, .hz = 5000};
         s.lp = {.on = true, .kind = engine::design::FilterKind::Butterworth, .slope_db = 12, .hz = 1000};
       },
       "Nothing confident to fit between 5000 and 1000 Hz; check the crossover"},
      {"no confident point",
       [](Source&, std::vector<Trace>& t) {
         // The traces stay ticked, so there are seats, and the fit gets as far as looking for
         // confident points. With the filters as main_l leaves them, the range it names is 40 to
         // 16000 Hz.
         for (auto& x : t) {
           std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);  // confidence 0 everywhere
           x = x.with_points(bins);
         }
       },
       "Nothing confident to fit between 40 and 16000 Hz; check the crossover"},
  };
  for (const Case& c : cases) {
    Source s = main_l(4);
    std::vector<Trace> traces{peaked("Main L", "Position 1", 1), peaked("Main L", "Position 2", 2)};
    c.setup(s, traces);
    Fitting f(s, traces);
    // A copy of the whole strip, so a change to any field would show in the comparison after the
    // fit.
    const Source before = f.strip();
    f.fit();
    EXPECT_EQ(f.cells.shared.note.peek(), c.note) << c.name;
    EXPECT_EQ(f.strip(), before) << c.name;
    EXPECT_TRUE(f.sent_strips().empty()) << c.name;
    EXPECT_FALSE(f.cells.design.predicted.peek()) << c.name;
    EXPECT_TRUE(f.cells.tools.fit_disagreement.peek().first.empty()) << c.name;
  }
}

// The strip has two bands and each zone three. Choosing "1" picks the second zone, Position 2; its
// bands and its EQ switch may change, while the strip's own bands, switch and shaping and the
// first zone must come out equal to what went in.
TEST(EqFit, AZoneFitWritesOnlyThatZonesBands) {
  Source s = main_l(2);
  s.shaping.on = true;
  // Both zones start with their EQ off, so finding it on in the second one afterwards is the fit's
  // doing.
  for (const char* position : {"Position 1", "Position 2"}) {
    engine::design::Zone z{.position = position, .bands = {}, .peq = false, .air = {}};
    engine::eqfit::resize_bands(z.bands, 3);
    s.zones.push_back(z);
  }
  Fitting f(s, {peaked("Main L", "Position 1", 1), peaked("Main L", "Position 2", 2)});
  f.cells.tools.fit_what.set({.gains = false, .knees = false, .bands = false});  // a zone fit moves its bands anyway
  f.in_window([&] { choose_zone(f.cells.design, "1"); });
  f.fit();
  ASSERT_TRUE(f.cells.shared.note.peek().starts_with("EQ fit for Main L:")) << f.cells.shared.note.peek();
  const Source& after = f.strip();
  EXPECT_EQ(after.bands, s.bands);
  EXPECT_EQ(after.peq, s.peq);
  EXPECT_EQ(after.shaping, s.shaping);
  EXPECT_EQ(after.zones[0], s.zones[0]);
  EXPECT_TRUE(after.zones[1].peq);
  ASSERT_EQ(after.zones[1].bands.size(), 3u);
  EXPECT_NE(after.zones[1].bands, s.zones[1].bands);
  // Bands still off are passed over, as their frequency has no effect. The factor leaves 1% for
  // rounding: a split at 300 Hz would admit a band at 297 Hz.
  for (const auto& b : after.zones[1].bands) {
    if (b.on) {
      EXPECT_GE(b.hz, s.split_hz * 0.99f);  // placed from Split Hz up
    }
  }
}

// The gain edit lands between the start of the fit and its answer, so the result was worked out
// for a strip that is no longer the current one. The edit stands, the bands stay as main_l made
// them, and the note says why nothing came of the fit.
TEST(EqFit, AResultIsDroppedWhenTheStripChangedWhileItRan) {
  Fitting f(main_l(8), {peaked("Main L", "Position 1", 1), peaked("Main L", "Position 2", 2)});
  f.fit([&] { edit_current_strip(f.cells.shared, f.cells.design, [](Source& s) { s.gain_db = -2; }); });
  EXPECT_EQ(f.cells.shared.note.peek(), "EQ fit for Main L dropped: the strip changed meanwhile");
  EXPECT_EQ(f.strip().gain_db, -2);
  EXPECT_EQ(f.strip().bands, main_l(8).bands);
  EXPECT_FALSE(f.cells.design.predicted.peek());

  // A second Fit before the first answered: only the newer one reports and lands.
  f.fit([&] { run_fit(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes); });
  EXPECT_TRUE(f.cells.shared.note.peek().starts_with("EQ fit for Main L:")) << f.cells.shared.note.peek();
  EXPECT_EQ(f.sent_strips().size(), 2u);  // the gain edit, then one fit
}

// A fit the engine cannot take is refused with the notice, whether the engine was away when
// it was asked for or went while it ran; no result is reported.
TEST(EqFit, WithoutTheEngineAFitIsRefusedAndReportsNothing) {
  // The 1 is the notice's count: the engine's absence is to be reported once for the one fit.
  const ui::link::Notice refused{1, "not connected to the engine: try again once it is back"};
  // In the first round the link is stopped before the fit is asked for. In the second it drops to
  // connecting right after run_fit has started, within the same in_window call, so the result
  // comes back to a window without an engine.
  for (const bool went_while_fitting : {false, true}) {
    Fitting f(main_l(8), {peaked("Main L", "Position 1", 1), peaked("Main L", "Position 2", 2)});
    const Source before = f.strip();
    f.cells.shared.note.set(std::string());
    if (!went_while_fitting) f.link(ui::link::link_state::Stopped{});
    f.in_window([&] {
      run_fit(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes);
      if (went_while_fitting) f.link(ui::link::link_state::Connecting{});
    });
    // Fitting::fit won't do here, as it waits for a note and none should come. Waiting for either
    // the notice or a note means that a wrongly reported result also ends the wait, and then fails
    // the check on the note.
    ASSERT_TRUE(test_support::eventually([&] {
      f.h.settle();
      return f.cells.shared.engine.notice.peek().count > 0 || !f.cells.shared.note.peek().empty();
    })) << went_while_fitting;
    EXPECT_EQ(f.cells.shared.engine.notice.peek(), refused) << went_while_fitting;
    EXPECT_EQ(f.cells.shared.note.peek(), "") << went_while_fitting;
    EXPECT_FALSE(f.cells.design.predicted.peek()) << went_while_fitting;
    EXPECT_EQ(f.strip(), before) << went_while_fitting;
    EXPECT_TRUE(f.sent_strips().empty()) << went_while_fitting;
  }
}

// Reset puts the bands back to those of a new strip with the same count, all off, and the
// shaping's knees and gains back to nominal. It keeps the EQ switch and the shaping's model and on
// state: those are the user's choices and not part of the curve's values.
TEST(EqFit, ResetAndTheZoneChoice) {
  Source s = main_l(2);
  s.bands[0] = {.hz = 777, .gain_db = -4, .q = 9, .on = true, .kind = BandKind::HighShelf};
  // Callisto has four knees and five gains. All of them are moved off nominal below, so each value
  // expected after the reset must have been written by it.
  s.shaping = engine::eqfit::Shaping::nominal(engine::eqfit::ShapingModel::Callisto);
  s.shaping.on = true;
  s.shaping.gain_db = {1, 2, 3, 4, 5};
  s.shaping.hz = {100, 300, 2000, 9000};
  s.peq = false;
  reset_eq(s);
  EXPECT_EQ(s.bands, main_l(2).bands);
  for (const auto& b : s.bands) EXPECT_FALSE(b.on);
  EXPECT_FALSE(s.peq);
  EXPECT_TRUE(s.shaping.on);
  EXPECT_EQ(s.shaping.model, engine::eqfit::ShapingModel::Callisto);
  EXPECT_EQ(s.shaping.hz, (std::array<float, 4>{62, 250, 1000, 4000}));
  EXPECT_EQ(s.shaping.slope_db, (std::array<std::uint8_t, 4>{12, 12, 12, 12}));
  EXPECT_EQ(s.shaping.gain_db, (std::array<float, 5>{}));

  DesignFixture f;
  // The whole text has to be a zone index: "1x" and "-1" select no zone, just like "" and "x". The
  // index isn't held against existing zones, as this fixture has no project and "1" is still
  // taken.
  for (const auto& [value, zone] : std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
           {"1", 1}, {"", std::nullopt}, {"0", 0}, {"x", std::nullopt}, {"1x", std::nullopt}, {"-1", std::nullopt}}) {
    choose_zone(f.cells.design, value);
    EXPECT_EQ(f.cells.design.selected_zone.peek(), zone) << value;
  }
}

Fitting* card_fixture = nullptr;
// Works like the Export card's root: the props are built from the fixture's cells on each call,
// with the strip as the window currently shows it.
vdom::Node card_root() {
  const Cells& cells = card_fixture->cells;
  return fit_card(fit_card_props(cells.shared, cells.view, cells.design, cells.tools, cells.panes,
                  shown_strip(cells.shared, cells.design, current_source(cells.shared, cells.design))));
}

// Fit is enabled when at least one ticked part can move. Bands can always move, gains and knees
// only while the shaping is on: gains and knees ticked with the shaping off leave the button
// disabled. There are no traces here, so a missing seat alone doesn't disable it.
TEST(EqFit, CardEnablesFitByWhatMayMoveAndHoldsItsValues) {
  Source s = main_l(2);
  Fitting f(s, {});
  card_fixture = &f;
  vdom::TestHarness card(vdom::component(card_root));
  card.settle();
  const std::string hint =
      "Bring this source to the target over 40 Hz..16 kHz on the confidence-weighted average of the chosen "
      "positions, moving what the Move row allows: the shaping's gains and knees, then bands on what is left";
  // Looks the button up anew on each call, since the card is drawn again between cases; the
  // attribute's presence counts, not its value.
  const auto fit_disabled = [&] { return card.doc.attribute(*card.doc.find("title", hint), "disabled").has_value(); };
  struct Case {
    engine::eqfit::FitWhat what;
    bool shaping_on;
    bool disabled;
  };
  for (const Case& c : {Case{{true, true, true}, false, false}, Case{{true, true, false}, false, true},
                        Case{{true, false, false}, true, false}, Case{{false, true, false}, true, false},
                        Case{{false, false, false}, true, true}}) {
    f.cells.tools.fit_what.set(c.what);
    f.in_window([&] {
      edit_current_strip(f.cells.shared, f.cells.design, [&](Source& x) { x.shaping.on = c.shaping_on; });
    });
    card.settle();
    EXPECT_EQ(fit_disabled(), c.disabled) << c.what.gains << c.what.knees << c.what.bands << c.shaping_on;
  }
  EXPECT_EQ(card.html().find(">Zone<"), std::string::npos);  // no zones, no Zone row

  // Entries are held to 0 to 12 dB: 20 becomes 12, -3 becomes 0 and 4.5 stays. The not-a-number
  // entry reaches the field as text such as "nan" and has to end as 0, as a plain comparison with
  // the limits would let it through.
  for (const auto& [entry, held] : std::vector<std::pair<double, float>>{
           {20, 12}, {-3, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}, {4.5, 4.5}}) {
    // Each entry starts from 0, so the 12 and the 4.5 can't be left over from the entry before.
    card_fixture->cells.tools.fit_boost_db.set(0);
    const auto input = card.doc.find("class", "stepper");
    ASSERT_TRUE(input);
    card.fire(*input, "change", {{"value", std::to_string(entry)}});
    EXPECT_EQ(f.cells.tools.fit_boost_db.peek(), held) << entry;
  }
}

}  // namespace
