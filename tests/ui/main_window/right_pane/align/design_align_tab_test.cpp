// The strip card's filter choices and held values, the Align tab drawn from the cells (one card
// per source, the panel under the aligned source's card, its lines and candidate buttons), and the
// panel drawn from hand-made props, each button handing its choice to its callback.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/right_pane/align/align_tab.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design_views/filter_choices.hpp"
#include "src/ui/main_window/right_pane/align/strip_card.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Filter;
using engine::design::FilterKind;
using engine::design::Source;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;

// Collects the second half of each option pair, the text a user sees. The first half is the value
// that choose_filter later parses, so "LR 24" is stored while a longer text with the phase is
// shown.
std::vector<std::string> labels(bool is_lp) {
  std::vector<std::string> out;
  for (const auto& o : filter_options(is_lp)) out.push_back(o.second);
  return out;
}

// Ties three steps together: the list offered for each side, how choose_filter parses a chosen
// value into kind and slope, and filter_value turning a filter back into that same value.
TEST(StripCard, FilterOptionsPerSideAndWhatAChoiceStores) {
  const auto hp = labels(false), lp = labels(true);
  // Indices 0 to 3 hold the LR slopes and 4 to 11 the BW slopes in steps of 6 dB. The angle is 90°
  // for each 6 dB of slope: 48 / 6 = 8, and 8 × 90° = 720°. Inserting a slope moves the fixed
  // indices used here.
  EXPECT_EQ(hp.front(), "LR 12  180°");
  EXPECT_EQ(hp[3], "LR 48  720°");
  EXPECT_EQ(hp[4], "BW 6  90°");
  EXPECT_EQ(hp[11], "BW 48  720°");
  // From index 12 on the two sides differ. The tail is compared whole, so an option added to or
  // missing from either side fails here.
  EXPECT_EQ(std::vector<std::string>(hp.begin() + 12, hp.end()),
            (std::vector<std::string>{"Galileo 2nd  180°", "Galileo ell  120°"}));
  EXPECT_EQ(std::vector<std::string>(lp.begin() + 12, lp.end()), (std::vector<std::string>{"Galileo lp  150°"}));
  EXPECT_EQ(filter_options(false)[1].first, "LR 24");

  struct Case {
    std::string value;
    FilterKind kind;
    std::uint8_t slope;
  };
  // A value is a code, a space and a slope. An unknown code keeps the filter's kind but still
  // takes the slope, as "XY 12" gives 12. A slope that is missing, has trailing letters or does
  // not fit in eight bits, such as 300, becomes 24. A leading plus is accepted before digits, but
  // a plus alone is not a number.
  const Case cases[] = {
      {"2nd 12", FilterKind::GalileoHp, 12}, {"LR 48", FilterKind::LinkwitzRiley, 48},
      {"BW +18", FilterKind::Butterworth, 18}, {"lp 24", FilterKind::GalileoLp, 24},
      {"ell 24", FilterKind::GalileoElliptic, 24}, {"XY 12", FilterKind::Butterworth, 12},  // unknown code keeps the kind
      {"BW 300", FilterKind::Butterworth, 24}, {"BW", FilterKind::Butterworth, 24},
      {"BW +", FilterKind::Butterworth, 24},   {"BW 1x", FilterKind::Butterworth, 24},
  };
  for (const Case& c : cases) {
    // The slope starts at 6, which no case expects, so a choice that left the slope untouched
    // would fail in each of them.
    Filter f{.on = false, .kind = FilterKind::Butterworth, .slope_db = 6, .hz = 100};
    choose_filter(f, c.value);
    EXPECT_EQ(f.kind, c.kind) << c.value;
    EXPECT_EQ(f.slope_db, c.slope) << c.value;
  }
  // The way back gives the text that the first case above parses, so the current filter can be
  // found among the options by its value.
  EXPECT_EQ(filter_value({.on = true, .kind = FilterKind::GalileoHp, .slope_db = 12, .hz = 80}), "2nd 12");
}

TEST(StripCard, DelayAndCornerAreHeldAtTheirFloorsAndResetKeepsTheBands) {
  Source s = Source::make("Main L");
  // A delay cannot be negative: -3 is held at 0. The alignment texts further down depend on the
  // same rule and move a negative delay to the other source.
  set_strip_delay(s, -3);
  EXPECT_EQ(s.delay_ms, 0);
  // NaN compares false with everything, so a plain "less than the floor" check would let it
  // through. It must end as 0 like any other value below the floor.
  set_strip_delay(s, std::nan(""));
  EXPECT_EQ(s.delay_ms, 0);
  set_strip_delay(s, 2.5);
  EXPECT_EQ(s.delay_ms, 2.5f);
  // The corner's floor is 10 Hz: 5 becomes 10, and the NaN after it must not displace that 10.
  set_filter_corner(s.hp, 5);
  EXPECT_EQ(s.hp.hz, 10);
  set_filter_corner(s.hp, std::nan(""));
  EXPECT_EQ(s.hp.hz, 10);
  s.gain_db = -4;
  s.invert = true;
  s.lp.on = true;
  // One band and one zone are set up next to the strip values, to tell what a reset clears from
  // what it must leave alone. The copy of the bands is taken before the reset for the comparison
  // after it.
  s.bands = {{.hz = 300, .gain_db = -2}};
  s.zones = {{.position = "Position 2", .bands = {}, .peq = true, .air = {}}};
  const auto bands = s.bands;
  reset_strip(s);
  EXPECT_EQ(s.gain_db, 0);
  EXPECT_EQ(s.delay_ms, 0);
  EXPECT_FALSE(s.invert);
  // The high-pass corner was moved to 10 Hz above, so equality with a new source's filter shows
  // that the whole filter goes back to its defaults.
  EXPECT_EQ(s.hp, Source::make("Main L").hp);
  EXPECT_FALSE(s.lp.on);
  EXPECT_EQ(s.bands, bands);
  EXPECT_EQ(s.zones.size(), 1u);
}

// The Align tab of the fixture's sources, as the right pane lays it out.
DesignFixture* tab_fixture = nullptr;
// A component function takes no arguments, so the fixture comes in through tab_fixture, which must
// be set before a harness first draws this. Cards follow the order of the engine's source list.
vdom::Node tab_root() {
  std::vector<vdom::Node> cards;
  for (const auto& name : tab_fixture->cells.shared.engine.sources())
    cards.push_back(align_tab(tab_fixture->cells.shared, tab_fixture->cells.view, tab_fixture->cells.design,
                              tab_fixture->cells.tools, tab_fixture->cells.panes, name));
  return vdom::el("div", {}, std::move(cards));
}

// Counts the places where the part starts. The search resumes one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& html, const std::string& part) {
  std::size_t n = 0;
  for (auto at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
  return n;
}

// Follows one harness through four states: no session, a session just opened, delay candidates and
// crossover candidates. Each change to the cells needs a settle before the html is read again.
TEST(AlignTab, CardsThePanelUnderTheAlignedSourceAndItsLines) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.design.sources = {Source::make("Main L")};  // Main R has no strip yet: its card shows the defaults
  p.traces = {grid_trace("Main L", "Position 1", 1), grid_trace("Main R", "Position 1", 2)};
  f.connect(p);
  f.cells.panes.right_tab.set(1);
  // Must come before the harness below, whose first render dereferences the pointer.
  tab_fixture = &f;
  vdom::TestHarness tab(vdom::component(tab_root));
  tab.settle();
  std::string html = tab.html();
  EXPECT_EQ(count(html, "class=\"kv-card\""), 2u);
  EXPECT_EQ(count(html, "kv-align"), 0u);
  const std::string align_hint = "Level and delay this source against another; try the candidates, then keep or cancel";
  // Looks the button up anew on each call, since a render may have changed the document. Only the
  // presence of the attribute counts, not its value. The first element with this title is used, so
  // with two cards it speaks for the first one.
  const auto align_disabled = [&] { return tab.doc.attribute(*tab.doc.find("title", align_hint), "disabled").has_value(); };
  EXPECT_FALSE(align_disabled());

  open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L");
  tab.settle();
  html = tab.html();
  EXPECT_EQ(count(html, "kv-align"), 1u);
  // Positions in the html stand for the order on screen: first the card's name, then the panel's
  // title, then the next card.
  EXPECT_LT(html.find(">Main L<"), html.find("Align Main L"));
  EXPECT_LT(html.find("Align Main L"), html.find(">Main R<")) << "the panel sits under the aligned source's card";
  EXPECT_NE(html.find("Nothing applied yet; Predicted shows the strips as they are"), std::string::npos);
  EXPECT_TRUE(align_disabled()) << "one session at a time";

  // Works on a copy of the session that open_alignment made, so the source and the reference stay
  // as opened and only the mode, the candidates and the note are replaced.
  AlignSession s = *f.cells.tools.align_session.peek();
  s.mode = AlignMode::Delay;
  // Delays are relative to the aligned source. -1 would mean a negative delay on Main L, so it is
  // shown as +1.00 ms on Main R. 0.25 stays on Main L, and its flipped polarity adds "inv" to the
  // button.
  s.candidates = {align_candidate::Delay{-1, false}, align_candidate::Delay{0.25f, true}};
  s.note = "Main R delayed 1.00 ms more.";
  f.cells.tools.align_session.set(s);
  tab.settle();
  html = tab.html();
  EXPECT_NE(html.find("Delay of Main R: <b>+1.00 ms</b>"), std::string::npos) << html;
  EXPECT_NE(html.find("These delays sum within 0.5 dB of each other"), std::string::npos);
  EXPECT_NE(html.find(">Main R 1.00 ms<"), std::string::npos);
  EXPECT_NE(html.find(">Main L 0.25 ms inv<"), std::string::npos);

  s.mode = AlignMode::Crossover;
  // The first candidate fills the whole result line: 125 Hz and 80 Hz corners, 0.5 ms of delay and
  // a ripple of 1.25 dB. 1.25 lies exactly between two tenths and prints as 1.2.
  s.candidates = {align_candidate::Crossover{125, 80, 0.5f, 1.25f, true, true}, align_candidate::Level{}};
  f.cells.tools.align_session.set(s);
  tab.settle();
  html = tab.html();
  EXPECT_NE(html.find("HP of Main L: <b>125 Hz</b>, LP of Main R: <b>80 Hz</b>, delay of Main L: <b>+0.50 ms</b>, "
                      "polarity of Main L <b>flipped</b>, ripple 1.2 dB"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("Flattest first; pick by what the boxes can take, Predicted shows the chosen one"),
            std::string::npos);
  // The button text is shorter than the result line: corners and ripple only, without the delay or
  // the polarity.
  EXPECT_EQ(candidate_label(s, s.candidates[0]), "HP 125 / LP 80, 1.2 dB");
  // Of the three numbers only the first, the level of -6 dB, reaches the label.
  EXPECT_EQ(candidate_label(s, align_candidate::Level{-6, 1, 2}), "Main L -6.0 dB");
}

// Needs no cells or engine: the panel gets its data and callbacks as props, and each callback
// writes one line to calls.
TEST(AlignPanel, DrawsFromItsPropsAloneAndEachButtonHandsItsChoiceOn) {
  std::vector<std::string> calls;
  // The chosen index 1 picks the second candidate, -0.5 ms with flipped polarity. The result line
  // must therefore speak of Main L delayed by 0.50 ms, not of the first candidate's 1.50 ms on
  // Sub.
  AlignPanelProps props{
      .session = {.source = "Sub",
                  .reference = "Main L",
                  .saved = {},
                  .candidates = {align_candidate::Delay{1.5f, false}, align_candidate::Delay{-0.5f, true}},
                  .note = {},
                  .chosen = 1,
                  .mode = AlignMode::Delay},
      .references = {"Main L", "Main R"},
      .on_search = [&](AlignMode m) { calls.push_back(fmt::format("search {}", int(m))); },
      .on_reference = [&](std::string r) { calls.push_back("reference " + r); },
      .on_candidate =
          [&](std::uint64_t i, const AlignCandidate& c) {
            // Reads props through the captured reference when the button is clicked, long after
            // props is complete. Both props and calls must therefore outlive the panel.
            calls.push_back(fmt::format("candidate {} {}", i, candidate_label(props.session, c)));
          },
      .on_cancel = [&](vdom::Event&) { calls.push_back("cancel"); },
      .on_accept = [&](vdom::Event&) { calls.push_back("accept"); },
  };
  vdom::TestHarness panel(vdom::component(align_panel, props));
  panel.settle();
  const std::string html = panel.html();
  EXPECT_NE(html.find("Align Sub"), std::string::npos);
  EXPECT_NE(html.find("Delay of Main L: <b>+0.50 ms</b>, polarity of Sub <b>flipped</b>"), std::string::npos)
      << html;
  EXPECT_NE(html.find(">Sub 1.50 ms<"), std::string::npos);
  EXPECT_NE(html.find(">Main L 0.50 ms inv<"), std::string::npos);

  // Finds a button by its hint. Both candidates share "Apply this one" and the first match is
  // returned, so the checks and the click below concern candidate 0.
  const auto button = [&](const std::string& hint) { return *panel.doc.find("title", hint); };
  const std::string delay_hint =
      "Delay and polarity that best sum this source with the reference here; delays that sum the same are "
      "offered below";
  // The delay search counts as pressed because the session's mode is Delay.
  EXPECT_EQ(panel.doc.attribute(button(delay_hint), "aria-pressed"), "true");
  EXPECT_EQ(panel.doc.attribute(button("Apply this one"), "aria-pressed"), "false") << "the first is not chosen";

  panel.fire(button("One delay and polarity across every position that has both; reports what each seat gives up"),
             "click");
  panel.fire(button("Apply this one"), "click");
  panel.fire(button("Put every strip back to how it was when this alignment started (Escape)"), "click");
  panel.fire(button("Keep the strips as they are now"), "click");
  // The list is compared whole and in order, so a button that calls twice or calls a neighbour's
  // callback fails. The reference callback must stay silent, as no reference is picked.
  EXPECT_EQ(calls, (std::vector<std::string>{"search 2", "candidate 0 Sub 1.50 ms", "cancel", "accept"}));
}

}  // namespace
