// The EQ tab's Shaping card without a display: its rows per model, the header that shows the
// card selected, and what its controls store in the current strip's shaping.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/right_pane/eq/shaping_card.hpp"
#include "src/ui/main_window/design_views/shaping_edits.hpp"
#include "src/ui/main_window/design/shown_strip.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;
using main_window_test::DesignFixture;

// The component function takes no arguments, so it reaches its project through this pointer. It is
// not an owner and names the fixture built last, so a test is done with one fixture before it
// builds the next.
DesignFixture* shown_fixture = nullptr;

vdom::Node card_root() {
  const Cells& c = shown_fixture->cells;
  vdom::provide_context(c.shared.open_dropdown);
  return shaping_card(shaping_card_props(c.shared, c.design, c.tools,
                      shown_strip(c.shared, c.design, current_source(c.shared, c.design))));
}

// Overlapping matches count too, as each search starts one character after the last hit: "aa" is
// found twice in "aaa". A part that holds a whole class attribute with its closing quote matches
// that exact class list only.
std::size_t count(const std::string& html, const std::string& part) {
  std::size_t n = 0;
  for (auto at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
  return n;
}

// The card over a project of one strip, Main L, with the given shaping.
struct CardFixture : DesignFixture {
  explicit CardFixture(Shaping shaping, bool zone = false) {
    proto::Project p;
    p.sources = {"Main L"};
    p.design.sources = {Source::make("Main L")};
    p.design.sources[0].shaping = shaping;
    if (zone) p.design.sources[0].zones = {{.position = "Position 2", .bands = {}, .peq = true, .air = {}}};
    connect(p);
    // Index 0 is the one zone added above. It is selected after connect() has delivered the
    // project that holds it.
    if (zone) cells.design.selected_zone.set(0);
    // Must come before settle(), because card_root reads the pointer when the card renders.
    shown_fixture = this;
    card.settle();
  }
  // The card's number fields in page order: per band its gain, then its knee above.
  std::vector<vdom::ElementId> steppers() {
    // The ids are read from the current page on each call, so a step that follows a re-render gets
    // the fields of that render. Both the html and the regex are named locals because the iterator
    // refers to them for as long as the loop runs.
    std::vector<vdom::ElementId> out;
    const std::string html = card.html();
    const std::regex id("id=\"(stepper-input-[0-9]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator(); ++it)
      out.push_back(card.by_id((*it)[1]));
    return out;
  }
  // Finds the control by its title attribute. The result is dereferenced unchecked, so the hint
  // must match a title on the page exactly.
  void click(const std::string& hint) { card.fire(*card.doc.find("title", hint), "click"); }
  vdom::TestHarness card{vdom::component(card_root)};
};

TEST(ShapingCard, RowsPerModelAndTheSelectedHeader) {
  CardFixture galileo(Shaping::nominal(ShapingModel::Galileo));
  std::string html = galileo.card.html();
  EXPECT_EQ(count(html, "class=\"band shaping head\""), 1u);
  EXPECT_EQ(count(html, "class=\"band shaping off\""), 4u) << "four bands, marked off";
  EXPECT_EQ(count(html, "dB/oct"), 0u);
  EXPECT_EQ(galileo.steppers().size(), 7u) << "four gains and three knees";
  for (const char* name : {">Low<", ">Lo-mid<", ">Hi-mid<", ">High<"}) EXPECT_EQ(count(html, name), 1u) << name;
  EXPECT_EQ(count(html, ">Mid<"), 0u);
  EXPECT_EQ(count(html, "class=\"folder static\""), 1u);
  galileo.card.fire(*galileo.card.doc.find("class", "band shaping off"), "click");
  EXPECT_TRUE(galileo.cells.tools.shaping_open.peek()) << "a click anywhere in the card selects it";
  EXPECT_EQ(count(galileo.card.html(), "class=\"folder static selected\""), 1u);

  Shaping on = Shaping::nominal(ShapingModel::Callisto);
  // With the shaping on, the rows lose the "off" class that the Galileo rows above carry.
  on.on = true;
  CardFixture callisto(on);
  html = callisto.card.html();
  EXPECT_EQ(count(html, "class=\"band shaping callisto head\""), 1u);
  EXPECT_EQ(count(html, "class=\"band shaping callisto\""), 5u);
  EXPECT_EQ(count(html, ">dB/oct<"), 1u);
  EXPECT_EQ(count(html, ">12<"), 4u) << "one slope list per knee";
  EXPECT_EQ(callisto.steppers().size(), 9u) << "five gains and four knees";
}

// One control of the card used on a Galileo shaping with the knees at 125, 500 and 4000 Hz.
struct ControlCase {
  std::string what;
  std::function<void(CardFixture&)> act;
  // Starts from the nominal Galileo shaping, so a case states only the fields it changes.
  std::function<void(Shaping&)> expect;  // the shaping after it, from the nominal one; none: nothing sent
  bool zone = false;
};

TEST(ShapingCard, ControlsClampTheShapingAndSelectTheCard) {
  // Gains and knees alternate, so band 3 is field 6, the last of Galileo's seven, and knee 1 is
  // field 3. The captures are copies because the returned function runs after this call has ended.
  const auto gain = [](std::size_t band, const char* v) {
    return [=](CardFixture& f) { f.card.fire(f.steppers()[2 * band], "change", {{"value", v}}); };
  };
  const auto knee = [](std::size_t k, const char* v) {
    return [=](CardFixture& f) { f.card.fire(f.steppers()[2 * k + 1], "change", {{"value", v}}); };
  };
  const ControlCase cases[] = {
      {"gain below the range", gain(0, "-20"), [](Shaping& s) { s.gain_db[0] = -15; }},
      {"gain above the range", gain(3, "15"), [](Shaping& s) { s.gain_db[3] = 12; }},
      {"gain in range", gain(1, "-2.5"), [](Shaping& s) { s.gain_db[1] = -2.5f; }},
      {"middle knee too high",
       knee(1, "18000"),
       [](Shaping& s) {
         // The knees keep a ratio of at least 1.259921. 18000 would need the next knee at about
         // 22679, above the 20000 limit, so that knee moves from 4000 to 20000 and this one stops
         // at about 15874. The lower neighbour does not give way: in the next case 130 rises to
         // about 157.5 over the 125.
         s.hz[1] = 20000 / 1.259921f;
         s.hz[2] = 20000;
       }},
      {"knee under its neighbour", knee(1, "130"), [](Shaping& s) { s.hz[1] = 125 * 1.259921f; }},
      {"knee not a number", knee(0, "nan"), nullptr},
      {"gain not a number", gain(0, "nan"), nullptr},
      {"On", [](CardFixture& f) { f.click("The broad shape in or out of the strip"); }, [](Shaping& s) { s.on = true; }},
      {"Reset keeps on and the model",
       [=](CardFixture& f) {
         // Both edits move the shaping off nominal first, so a Reset that left either in place
         // would fail the comparison.
         gain(2, "6")(f);
         knee(0, "200")(f);
         f.click("The shaping flat at the nominal knees, on or off as it is");
       },
       [](Shaping&) {}},
      {"a zone selected", gain(0, "3"), [](Shaping& s) { s.gain_db[0] = 3; }, true},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture per case keeps the strips sent by one case out of the next.
    CardFixture f(Shaping::nominal(ShapingModel::Galileo), c.zone);
    c.act(f);
    const auto sent = f.sent_strips();
    if (!c.expect) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    // Stops here if nothing was sent, since back() on an empty list is undefined.
    ASSERT_FALSE(sent.empty());
    Shaping expected = Shaping::nominal(ShapingModel::Galileo);
    c.expect(expected);
    EXPECT_EQ(sent.back().shaping.gain_db, expected.gain_db);
    // The knees may come from a division or a product, so they are compared with a rounding
    // tolerance, while the gains are exact. The fourth entry, which Galileo has no field for, must
    // stay nominal as well.
    for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(sent.back().shaping.hz[k], expected.hz[k]) << k;
    EXPECT_EQ(sent.back().shaping.on, expected.on);
    EXPECT_TRUE(f.cells.tools.shaping_open.peek()) << "using a control selects the card";
    if (c.zone) {
      EXPECT_EQ(sent.back().bands, Source::make("Main L").bands) << "the zone's bands stay out of it";
    }
  }
}

TEST(ShapingCard, ModelAndSlopeChoices) {
  Shaping s = Shaping::nominal(ShapingModel::Galileo);
  s.on = true;
  // Gains other than zero, so the check below can tell that a change of model clears them.
  s.gain_db = {3, -2, 1, 0, 4};
  choose_shaping_model(s, "Callisto");
  EXPECT_EQ(s.model, ShapingModel::Callisto);
  EXPECT_EQ(s.hz, (std::array<float, 4>{62, 250, 1000, 4000}));
  EXPECT_EQ(s.slope_db, (std::array<std::uint8_t, 4>{12, 12, 12, 12}));
  EXPECT_EQ(s.gain_db, (std::array<float, 5>{}));
  EXPECT_TRUE(s.on);
  const Shaping callisto = s;
  choose_shaping_model(s, "callisto");
  EXPECT_EQ(s, callisto) << "another text changes nothing";

  struct Case {
    const char* text;
    std::uint8_t slope;
  };
  // 255 is the largest value the slope's type holds. 256 would wrap to 0 if it were stored
  // unchecked, and "6x" must not pass as 6; each rejected text leaves the 12 in place.
  for (const Case& c : {Case{"18", 18}, Case{"24", 24}, Case{"255", 255}, Case{"256", 12}, Case{"-6", 12},
                        Case{"6x", 12}, Case{"", 12}}) {
    Shaping t = callisto;
    choose_shaping_slope(t, 2, c.text);
    EXPECT_EQ(t.slope_db[2], c.slope) << c.text;
  }
}

}  // namespace
