// The EQ card: Q shown and taken in each convention, the band count and value limits, shelves,
// and the card drawn from the cells with its edits landing in the strip or the selected zone.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "src/ui/main_window/design_views/band_edits.hpp"
#include "src/ui/main_window/right_pane/eq/eq_card.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/shown_strip.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::QConv;
using engine::design::Source;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using main_window_test::DesignFixture;

// Tests the number and band helpers on plain values first, then the whole card on a design
// fixture. The card is drawn from the cells through `card_root`, which finds the strip of the
// current source; fired events run the card's handlers, and the strips they send are read back
// from the fixture. NaN stands for an entry that has to leave a band or the band count as it was.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(EqCard, QConventionsBothWays) {
  struct Case {
    QConv conv;
    float q;
    double shown;
    double entry;
    float taken;
  };
  // Each row checks both ways on their own: `q` is drawn as `shown`, and `entry` is read as
  // `taken`. Wing shows Q times 1.25, so 2 becomes 2.5; Galileo shows 1/Q, so an entry of 10 means
  // 0.1 and is held to 0.3. Allen & Heath counts in units of three octaves: an entry of 1 gives √8
  // / (8 - 1) = 0.404.
  const Case cases[] = {
      {QConv::Rbj, 2.0f, 2.0, 4.0, 4.0f},
      {QConv::Wing, 2.0f, 2.5, 2.5, 2.0f},
      {QConv::AllenHeath, 1.4142135f, 1.0 / 3, 1.0, 0.40406102f},  // one octave; three octaves
      {QConv::Galileo, 2.0f, 0.5, 0.0, 20.0f},                      // 0 taken as 0.05
      {QConv::Rbj, 1.0f, 1.0, 50.0, 20.0f},                         // held to 20
      {QConv::Galileo, 1.0f, 1.0, 10.0, 0.3f},                      // held to 0.3
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(shown_q(c.conv, c.q), c.shown, 1e-4) << q_option(c.conv);
    EXPECT_NEAR(q_of_entry(c.conv, c.entry), c.taken, 1e-4) << q_option(c.conv);
  }
  for (QConv conv : {QConv::Rbj, QConv::Wing, QConv::AllenHeath, QConv::Galileo}) {
    ASSERT_EQ(q_conv_of(q_option(conv)), conv);
    // The three values lie inside 0.3 to 20, so holding to the range can't disturb the way there
    // and back.
    for (float q : {0.5f, 1.0f, 4.3f}) EXPECT_NEAR(q_of_entry(conv, shown_q(conv, q)), q, 1e-3) << q_option(conv);
  }
  EXPECT_EQ(q_conv_of("Q"), std::nullopt);
  EXPECT_EQ(q_head(QConv::AllenHeath), "Width");
  EXPECT_EQ(q_head(QConv::Galileo), "B/W");
}

TEST(EqCard, BandCountAndValueLimits) {
  std::vector<Band> bands;
  set_band_count(bands, 0);
  EXPECT_EQ(bands.size(), 1u);
  set_band_count(bands, 17);
  EXPECT_EQ(bands.size(), 16u);
  bands = {{.hz = 300, .gain_db = -3, .q = 4, .on = true, .kind = BandKind::Peak}};
  // The fraction is cut off, not rounded: 3.7 gives three bands, and those added start switched
  // off.
  set_band_count(bands, 3.7);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].hz, 300);  // kept, not moved
  EXPECT_FALSE(bands[2].on);
  set_band_count(bands, NaN);
  EXPECT_EQ(bands.size(), 3u);

  // Gain and Q start out of range on purpose: an edit of the frequency alone brings all three
  // values into range.
  Band b{.hz = 1000, .gain_db = 20, .q = 50, .on = true, .kind = BandKind::Peak};
  set_band_hz(b, 25000);
  EXPECT_EQ(b.hz, 20000);
  EXPECT_EQ(b.gain_db, 12);  // the others held at the same time
  EXPECT_EQ(b.q, 20);
  // The gain's range is lopsided, from -15 to +12 dB.
  set_band_gain(b, -20);
  EXPECT_EQ(b.gain_db, -15);
  // Infinity is ignored like NaN, not held to the upper limit.
  for (double bad : {NaN, std::numeric_limits<double>::infinity()}) {
    const Band before = b;
    set_band_hz(b, bad);
    set_band_gain(b, bad);
    set_band_q(b, QConv::Rbj, bad);
    EXPECT_EQ(b, before);
  }
  choose_band_kind(b, "LS");
  EXPECT_EQ(b.kind, BandKind::LowShelf);
  EXPECT_EQ(b.q, 0.70710677f);
  // Moved off the shelf's 1/√2 so that choosing the other shelf is seen to set it again. An
  // unknown kind in between changes nothing.
  b.q = 3;
  choose_band_kind(b, "XX");
  EXPECT_EQ(b.kind, BandKind::LowShelf);
  choose_band_kind(b, "HS");
  EXPECT_EQ(b.q, 0.70710677f);
  // Going back to a peak keeps the Q the shelf had.
  choose_band_kind(b, "PK");
  EXPECT_EQ(b.kind, BandKind::Peak);
  EXPECT_EQ(b.q, 0.70710677f);
}

// Has to be set before the harness first draws, and the fixture has to outlive the harness; in the
// test below `f` is declared first and so is destroyed last.
DesignFixture* card_fixture = nullptr;
vdom::Node card_root() {
  const Cells& cells = card_fixture->cells;
  return eq_card(eq_card_props(cells.shared, cells.design, cells.tools,
                 shown_strip(cells.shared, cells.design, current_source(cells.shared, cells.design))));
}

// Gives the full class text of each element whose class starts with "band", header included, in
// document order. The 7 skips `class="`.
std::vector<std::string> band_classes(const vdom::TestHarness& h) {
  std::vector<std::string> out;
  const std::string html = h.html();
  for (auto at = html.find("class=\"band"); at != std::string::npos; at = html.find("class=\"band", at + 1)) {
    const auto start = at + 7;
    out.push_back(html.substr(start, html.find('"', start) - start));
  }
  return out;
}

TEST(EqCard, RowsHeaderAndEditsOfTheStripOrTheZone) {
  DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  Source s = Source::make("Main L");
  // The strip's bands are one on and one off with its own switch out, while the zone's band and
  // switch are both on, so the row classes tell which of the two is drawn.
  s.bands = {{.hz = 100, .gain_db = -3, .q = 2, .on = true, .kind = BandKind::Peak},
             {.hz = 2000, .gain_db = 2, .q = 1, .on = false, .kind = BandKind::Peak}};
  s.peq = false;
  s.q_as = QConv::Galileo;
  s.zones = {{.position = "Position 2",
              .bands = {{.hz = 4000, .gain_db = 1, .q = 2, .on = true, .kind = BandKind::Peak}},
              .peq = true,
              .air = {}}};
  p.design.sources = {s};
  f.connect(p);
  card_fixture = &f;
  vdom::TestHarness card(vdom::component(card_root));
  card.settle();
  // peq off: every row is off, also the band that is on.
  EXPECT_EQ(band_classes(card), (std::vector<std::string>{"band head", "band off", "band off"}));
  EXPECT_NE(card.html().find("class=\"folder static selected\""), std::string::npos);
  EXPECT_NE(card.html().find(">B/W<"), std::string::npos);
  // The width of a Q of 1 in octaves: 2·asinh(1/2) / ln 2 = 1.39.
  EXPECT_NE(card.html().find("title=\"1.39 oct\""), std::string::npos);  // Q 1
  f.cells.tools.shaping_open.set(true);
  card.settle();
  EXPECT_EQ(card.html().find("folder static selected"), std::string::npos);
  // A press anywhere in the card selects it, on a button too (whose click goes no further).
  card.fire(*card.doc.find("title", "Band on or off"), "mousedown", {{"button", 0}});
  card.fire(*card.doc.find("title", "Band on or off"), "click");
  EXPECT_FALSE(f.cells.tools.shaping_open.peek());
  auto sent = f.sent_strips();
  // One strip for both events: the press only selects the card, and the click switches the first
  // band.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].bands[0].on);

  // With the zone chosen, the rows are the zone's and the edits land there only.
  f.cells.design.selected_zone.set(0);
  card.settle();
  // The row isn't off although the strip's switch is out, as the zone's own switch decides here.
  EXPECT_EQ(band_classes(card), (std::vector<std::string>{"band head", "band"}));
  card.fire(*card.doc.find("title", "The parametric bands in or out of the strip"), "click");
  sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].zones[0].peq);
  EXPECT_FALSE(sent[0].peq);  // the strip's own switch untouched
  EXPECT_EQ(sent[0].bands.size(), 2u);
}

}  // namespace
