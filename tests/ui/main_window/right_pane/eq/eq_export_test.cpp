// The Export card without a display: route labels, what the card shows for the project, the
// console prompt it opens, forgetting a route and the part toggles kept in the preferences.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/ui/main_window/design/export_actions.hpp"
#include "src/ui/main_window/right_pane/eq/export_card.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/zone_edits.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using engine::design::Parts;
using engine::design::Route;
using engine::design::Source;
using engine::design::Wing;
using main_window_test::DesignFixture;
using namespace ui::main_window;

// The flags fill Parts by position, so this parameter order has to stay the order in which Parts
// declares its members; a swap would still compile, as all seven are bool.
Parts parts_of(bool eq, bool zone_eq, bool air, bool hp, bool lp, bool delay, bool polarity) {
  return Parts{eq, zone_eq, air, hp, lp, delay, polarity};
}

// A label is the target, an arrow, the zone if there is one, a colon and the parts. Without a
// zone, Zone EQ and Air are left out even when set: the first case sets both and still reads "EQ
// HP LP". A default Parts has all seven on, as the third case lists. With none on, the label still
// ends in a colon and a space.
TEST(RouteLabel, TargetZoneAndTheParts) {
  struct Case {
    Route route;
    const char* label;
  };
  const Case cases[] = {
      {{"", parts_of(true, true, true, true, true, false, false), Wing{"bus 1"}}, "bus 1 ←: EQ HP LP"},
      {{"", Parts{}, Wing{"ch 5"}}, "ch 5 ←: EQ HP LP Delay Pol"},
      {{"Position 2", Parts{}, Wing{"mtx 3"}}, "mtx 3 ← Position 2: EQ Zone EQ Air HP LP Delay Pol"},
      {{"Position 2", parts_of(false, false, true, false, false, false, true), Wing{"main 1"}},
       "main 1 ← Position 2: Air Pol"},
      {{"", parts_of(false, false, false, false, false, false, false), Wing{"bus 2"}}, "bus 2 ←: "},
  };
  for (const auto& c : cases) EXPECT_EQ(route_label(c.route), c.label);
}

// card_root takes no arguments, so it reaches the fixture through this pointer. Set it before the
// harness is built, and keep the fixture alive for as long as the card may draw.
DesignFixture* card_fixture = nullptr;
// The props are built from the cells on each call, so a test that changes a cell and settles the
// card sees the new state.
vdom::Node card_root() {
  const auto& cells = card_fixture->cells;
  return export_card(export_card_props(cells.shared, cells.design, cells.dialogs,
                     strip_of(cells.shared, current_source(cells.shared, cells.design))));
}

// The search goes on one character after each hit, so overlapping hits count as well.
std::size_t count(const std::string& html, const std::string& part) {
  std::size_t n = 0;
  for (auto at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
  return n;
}

// Takes the card through three states: no project, a strip with a zone and two routes, then a
// strip with neither. The Zone EQ toggle and the rows follow the current strip, while Send all
// follows the whole project.
TEST(ExportCard, ButtonsTogglesRoutesAndSendAll) {
  DesignFixture f;
  card_fixture = &f;
  vdom::TestHarness card(vdom::component(card_root));
  card.settle();
  // Gives false both for an enabled button and when no element has that hint, so the checks that
  // expect true also prove that the button is there.
  const auto disabled = [&](const std::string& hint) {
    const auto at = card.doc.find("title", hint);
    return at && card.doc.attribute(*at, "disabled").has_value();
  };
  const std::string wing_hint = "Send this strip to a Behringer Wing channel, bus, main or matrix over OSC (UDP 2223)";
  EXPECT_TRUE(disabled(wing_hint)) << "no sources";
  EXPECT_TRUE(disabled("Write every strip as text in its processor's units (gain, delay, polarity, crossover, bands)"));
  // The angle brackets tie each match to an element's whole text; a bare "EQ" would also be found
  // inside "Zone EQ".
  for (const char* part : {">EQ<", ">HP<", ">LP<", ">Delay<", ">Polarity<"})
    EXPECT_NE(card.html().find(part), std::string::npos) << part;
  EXPECT_EQ(card.html().find(">Zone EQ<"), std::string::npos);
  EXPECT_EQ(card.html().find("Send all"), std::string::npos);

  Source left = Source::make("Main L");
  left.zones = {new_zone("Position 1")};
  left.routes = {Route{"", Parts{}, Wing{"bus 1"}}, Route{"Position 1", Parts{}, Wing{"ch 2"}}};
  Source right = Source::make("Main R");
  right.routes = {Route{"", Parts{}, Wing{"bus 3"}}};
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.design.sources = {left, right};
  f.connect(p);
  card.settle();
  std::string html = card.html();
  EXPECT_FALSE(disabled(wing_hint));
  EXPECT_NE(html.find(">Zone EQ<"), std::string::npos);
  // The project has three routes, but Main R's bus 3 gets no row: the card lists the current
  // strip's routes, and with no source chosen that is Main L.
  EXPECT_EQ(count(html, "row item"), 2u) << "one row per route";
  EXPECT_LT(html.find("bus 1 ←: "), html.find("ch 2 ← Position 1: "));
  EXPECT_NE(html.find("Send all"), std::string::npos);

  f.cells.design.design_source.set("Main R");  // no zones, but a route
  f.cells.shared.engine.edit_strip(Source::make("Main R"));  // and now none: Main L's still count
  card.settle();
  html = card.html();
  EXPECT_EQ(html.find(">Zone EQ<"), std::string::npos);
  EXPECT_EQ(count(html, "row item"), 0u);
  EXPECT_NE(html.find("Send all"), std::string::npos);
}

// Plays the part of card_fixture for a card without any cells: the test points it at its own props
// before the card is built.
const ExportCardProps* hand_made = nullptr;
vdom::Node hand_made_root() { return export_card(*hand_made); }

// No fixture and no project exist here, so what the card draws can come from the props alone. The
// zones flag brings up Zone EQ although no strip with a zone is anywhere.
TEST(ExportCard, DrawsFromItsPropsAloneAndReportsItsClicks) {
  std::vector<std::uint64_t> forgotten;
  int wing = 0, send_all = 0;
  // The handlers left empty belong to controls this test doesn't click. The others write to the
  // locals above, which therefore have to outlive the card.
  const ExportCardProps props{
      .no_sources = false,
      .parts = {},
      .has_zones = true,
      .routes = {Route{"", Parts{}, Wing{"bus 1"}}},
      .any_routes = true,
      .on_text = {},
      .on_galileo = {},
      .on_wing = [&](vdom::Event&) { ++wing; },
      .on_send_all = [&](vdom::Event&) { ++send_all; },
      .on_part = {},
      .on_forget = [&](std::uint64_t i) { forgotten.push_back(i); },
  };
  hand_made = &props;
  vdom::TestHarness card(vdom::component(hand_made_root));
  card.settle();
  const std::string html = card.html();
  EXPECT_NE(html.find(">Zone EQ<"), std::string::npos);
  EXPECT_NE(html.find("bus 1 ←: EQ HP LP Delay Pol"), std::string::npos);
  card.fire(*card.doc.find("title", "Forget this route; nothing changes on the console"), "click");
  card.fire(*card.doc.find("title", "Send every remembered route of every strip to the Wing again, as the strips are now"),
            "click");
  card.fire(*card.doc.find("title", "Send this strip to a Behringer Wing channel, bus, main or matrix over OSC (UDP 2223)"),
            "click");
  // Forget reports the route's index in the list it was given, here 0 for the single row, and the
  // other two clicks add nothing to it.
  EXPECT_EQ(forgotten, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(send_all, 1);
  EXPECT_EQ(wing, 1);
}

TEST(ExportCard, WingPromptTargetAndForgettingARoute) {
  DesignFixture f;
  Source left = Source::make("Main L");
  left.routes = {Route{"", Parts{}, Wing{"bus 1"}}, Route{"", Parts{}, Wing{"ch 2"}}};
  proto::Project p;
  p.sources = {"Main L"};
  p.design.sources = {left};
  f.connect(p);

  f.in_window([&] { open_wing_prompt(f.cells.shared, f.cells.dialogs); });
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), Prompt{prompt::SendToWing{"bus 1"}});
  // Neither of the strip's routes goes to mtx 4, so finding it in the reopened prompt shows that
  // the target comes from this preference and not from the routes.
  f.cells.shared.prefs.set(&engine::settings::Settings::wing_target, std::string("mtx 4"));
  f.in_window([&] { open_wing_prompt(f.cells.shared, f.cells.dialogs); });
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), Prompt{prompt::SendToWing{"mtx 4"}});

  // The strip has two routes, so index 5 is past the end and must neither change the strip nor
  // send it. Index 0 then drops bus 1 and sends the strip once with ch 2 left. Both routes have
  // the same empty zone and the same parts, so it is the index that picks one.
  f.in_window([&] { forget_current_route(f.cells.shared, f.cells.design, 5); });
  EXPECT_TRUE(f.sent_strips().empty()) << "past the routes";
  f.in_window([&] { forget_current_route(f.cells.shared, f.cells.design, 0); });
  const auto sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].routes, (std::vector<Route>{Route{"", Parts{}, Wing{"ch 2"}}}));
}

struct Names {
  static constexpr const char* module = "Korvane::ui::main_window";
  static constexpr const char* folder = "korvane-export-card";
};
using ExportPrefs = test_support::ConfigFolderTest<Names>;

// Delay starts on, as in a default Parts, so the first flip gives false and the second brings back
// the default. Comparing the whole Parts shows that the other six flags stay put; peek checks the
// value in use and load the saved one.
TEST_F(ExportPrefs, APartToggleFlipsItsOneFlagAndSaves) {
  DesignFixture f;
  f.in_window([&] { flip_wing_part(f.cells.shared, &Parts::delay); });
  Parts expected;
  expected.delay = false;
  EXPECT_EQ(f.cells.shared.prefs.peek().wing_parts, expected);
  EXPECT_EQ(engine::settings::Settings::load().wing_parts, expected);
  f.in_window([&] { flip_wing_part(f.cells.shared, &Parts::delay); });
  EXPECT_EQ(engine::settings::Settings::load().wing_parts, Parts{});
}

}  // namespace
