// The Zones card without a display: zones made from the measured positions, the throw each row
// shows, the edits the card sends, the air band text, and the air effect's bands landing as strip
// edits only for the design they were found in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/ui/main_window/design_views/air_band.hpp"
#include "src/ui/main_window/design_views/air_band_text.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design_views/zone_air.hpp"
#include "src/ui/main_window/design/zone_air_effect.hpp"
#include "src/ui/main_window/design/zone_edits.hpp"
#include "src/ui/main_window/design_views/zone_rows.hpp"
#include "src/ui/main_window/right_pane/eq/zones_card.hpp"
#include "tests/support/eventually.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"
#include "vdom/runtime.hpp"

namespace {

using engine::design::QConv;
using engine::design::Source;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;
using namespace ui::main_window;

// Builds on the fixture's grid_trace and sets the two things these tests vary: whether the trace
// counts as used, and its delay. The delay is in samples, not milliseconds, so 480 at 48 kHz is 10
// ms.
engine::trace::Trace seat(std::string source, std::string position, std::uint32_t id, bool used = true,
                          std::uint64_t delay = 0) {
  auto t = grid_trace(std::move(source), std::move(position), id);
  t.used = used;
  t.delay_samples = delay;
  return t;
}

// With std::nullopt the zone's throw is left to the measured trace; with a number it is a throw
// set by hand. The band is still the idle one new_zone gives, so a band seen later must come from
// the test or from the air effect.
engine::design::Zone air_zone(std::string position, std::optional<float> distance) {
  auto zone = new_zone(std::move(position));
  zone.air.on = true;
  zone.air.distance_m = distance;
  return zone;
}

// Both sources are listed whatever strips are passed, so a test can choose Main R while the design
// holds no strip for it.
proto::Project project_of(std::vector<engine::trace::Trace> traces, std::vector<Source> strips) {
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.traces = std::move(traces);
  p.design.sources = std::move(strips);
  return p;
}

// Covers the three origins of a throw in turn: a measured delay, a distance set by hand, and
// neither of them, which reads as 0.
TEST(ZoneRows, TheThrowEachRowShows) {
  engine::settings::EngineSettings settings;
  settings.temperature_c = 20;
  settings.latency_ms = 0;
  Source strip = Source::make("Main L");
  strip.zones = {air_zone("Position 1", std::nullopt), air_zone("Position 2", 12.5f),
                 air_zone("Position 3", std::nullopt)};
  // 480 samples at 48 kHz is 10 ms; a trace of another source at Position 3 gives it no throw.
  const std::vector<engine::trace::Trace> traces{seat("Main L", "Position 1", 1, true, 480),
                                                 seat("Main R", "Position 3", 2, true, 960)};
  const auto rows = zone_rows(strip, traces, settings);
  ASSERT_EQ(rows.size(), 3u);
  // 480 samples / 48000 = 0.010 s, and at 20 °C sound travels about 343.42 m/s, so the throw is
  // 3.4342 m. With the latency at 0 nothing is taken off the delay.
  EXPECT_NEAR(rows[0].throw_m, 3.4342f, 1e-4f);
  EXPECT_EQ(rows[1].throw_m, 12.5f) << "a throw set by hand wins";
  EXPECT_EQ(rows[2].throw_m, 0.0f);
  EXPECT_EQ(rows[2].index, 2u);
  EXPECT_EQ(rows[2].position, "Position 3");

  // The latency is taken off the delay first: 10 ms − 15 ms is negative, and the row then shows 0
  // instead of a distance below zero.
  settings.latency_ms = 15;  // more than the delay
  EXPECT_EQ(zone_rows(strip, traces, settings)[0].throw_m, 0.0f);
}

// A position gets a zone only if a used trace of the chosen source was measured there and no zone
// has it yet. Of the four traces below only Position 1 passes: Position 3 is unused, Position 4
// belongs to Main R, and Position 2 has its zone already.
TEST(ZonesFromPositions, OneNewZonePerUsedSeatAndNothingTheSecondTime) {
  DesignFixture f;
  Source strip = Source::make("Main L");
  auto kept = new_zone("Position 2");
  // A gain other than the default, so a zone rebuilt from scratch would not compare equal to the
  // one kept.
  kept.bands[0].gain_db = -3;
  strip.zones = {kept};
  f.connect(project_of({seat("Main L", "Position 1", 1), seat("Main L", "Position 3", 2, false),
                        seat("Main R", "Position 4", 3), seat("Main L", "Position 2", 4)},
                       {strip}));
  f.in_window([&] { add_zones_from_positions(f.cells.shared, f.cells.design); });
  // Reading the sent strips also empties them, so each later check sees only what was sent since
  // the previous read.
  const auto sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].zones.size(), 2u);
  EXPECT_EQ(sent[0].zones[0], kept) << "a zone already there stays as it is";
  const auto& made = sent[0].zones[1];
  EXPECT_EQ(made.position, "Position 1");
  ASSERT_EQ(made.bands.size(), 3u);
  // Neighbouring centres are a constant ratio of about 7.368 apart. They equal the geometric
  // middles of 40 to 16000 Hz cut into three equal ratios: the cube root of 400 is 7.368, and 40 ×
  // √7.368 = 108.58.
  const float hz[] = {108.58f, 800.0f, 5894.4f};
  for (int j = 0; j < 3; ++j) {
    // The tolerance is 0.01 % of each frequency, for example 0.08 Hz at 800 Hz, so it stays
    // equally strict across the range.
    EXPECT_NEAR(made.bands[j].hz, hz[j], 0.01f * hz[j] / 100);
    EXPECT_EQ(made.bands[j].gain_db, 0.0f);
    EXPECT_EQ(made.bands[j].q, 2.0f);
    EXPECT_FALSE(made.bands[j].on);
  }
  EXPECT_TRUE(made.peq);
  EXPECT_FALSE(made.air.on);
  EXPECT_EQ(made.air.strength_pct, 100.0f);
  EXPECT_FALSE(made.air.distance_m);
  EXPECT_EQ(made.air.band, (Band{8000.0f, 0.0f, 0.7f, false, BandKind::Peak}));

  // This relies on the first edit being in the window's design already: the second call has to
  // find the Position 1 zone there to skip it.
  f.in_window([&] { add_zones_from_positions(f.cells.shared, f.cells.design); });
  EXPECT_TRUE(f.sent_strips().empty()) << "twice adds nothing";

  f.cells.design.design_source.set("Main R");  // its one used trace is at Position 4
  f.in_window([&] { add_zones_from_positions(f.cells.shared, f.cells.design); });
  ASSERT_EQ(f.sent_strips().size(), 1u);
  // This edit is only setup. Whatever it queued is discarded right after, so the last check counts
  // nothing but the call made for Spare.
  f.cells.shared.engine.edit_strip(Source::make("Main R"));
  (void)f.taken();
  f.cells.shared.engine.sources.set({"Main L", "Main R", "Spare"});
  f.cells.design.design_source.set("Spare");  // no used trace at all
  f.in_window([&] { add_zones_from_positions(f.cells.shared, f.cells.design); });
  EXPECT_TRUE(f.sent_strips().empty());
}

// Each case runs one edit and tests the strip that was sent. Numbers out of range are held to the
// nearest limit: 40 to 16000 Hz for the split, 0 to 100 % for the strength, at most 1000 m for the
// throw.
TEST(ZoneEdits, GoToTheStripItselfHeldToTheirRanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(const Cells&)> edit;
    std::function<bool(const Source&)> holds;  // none: nothing is sent
  };
  // NaN compares false with both limits, so an ordinary clamp would pass it on; these cases expect
  // no edit at all. The last case names index 2 of two zones, which must be ignored too.
  const std::vector<Case> cases{
      {"split low", [](const Cells& c) { set_split_hz(c.shared, c.design, 10); },
       [](const Source& s) { return s.split_hz == 40; }},
      {"split high", [](const Cells& c) { set_split_hz(c.shared, c.design, 25000); },
       [](const Source& s) { return s.split_hz == 16000; }},
      {"split NaN", [nan](const Cells& c) { set_split_hz(c.shared, c.design, nan); }, nullptr},
      {"position", [](const Cells& c) { set_zone_position(c.shared, c.design, 1, "Position 9"); },
       [](const Source& s) { return s.zones[1].position == "Position 9"; }},
      {"air", [](const Cells& c) { toggle_zone_air(c.shared, c.design, 0); },
       [](const Source& s) { return s.zones[0].air.on; }},
      {"strength high", [](const Cells& c) { set_zone_strength(c.shared, c.design, 1, 140); },
       [](const Source& s) { return s.zones[1].air.strength_pct == 100; }},
      {"strength low", [](const Cells& c) { set_zone_strength(c.shared, c.design, 1, -5); },
       [](const Source& s) { return s.zones[1].air.strength_pct == 0; }},
      {"strength NaN", [nan](const Cells& c) { set_zone_strength(c.shared, c.design, 1, nan); }, nullptr},
      {"throw by hand", [](const Cells& c) { set_zone_throw(c.shared, c.design, 0, 2500); },
       [](const Source& s) { return s.zones[0].air.distance_m == 1000.0f; }},
      {"throw NaN", [nan](const Cells& c) { set_zone_throw(c.shared, c.design, 0, nan); }, nullptr},
      {"auto", [](const Cells& c) { measure_zone_throw(c.shared, c.design, 1); },
       [](const Source& s) { return !s.zones[1].air.distance_m; }},
      {"past the zones", [](const Cells& c) { toggle_zone_air(c.shared, c.design, 2); }, nullptr},
  };
  // A new fixture for each case, so no edit builds on the result of the one before.
  for (const auto& c : cases) {
    DesignFixture f;
    Source strip = Source::make("Main L");
    // The starting values differ from every expected result: the first zone has its air off for
    // the toggle, and the second has a throw for "auto" to clear and a strength of 50 that neither
    // 0 nor 100 can be mistaken for.
    strip.zones = {new_zone("Position 1"), air_zone("Position 2", 30.0f)};
    strip.zones[1].air.strength_pct = 50;
    f.connect(project_of({}, {strip}));
    f.cells.design.selected_zone.set(0);  // the edits never go through the zone choice
    f.in_window([&] { c.edit(f.cells); });
    const auto sent = f.sent_strips();
    // An empty std::function tests as false, which marks the cases that must send nothing.
    if (!c.holds) {
      EXPECT_TRUE(sent.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_TRUE(c.holds(sent[0])) << c.what;
    EXPECT_EQ(sent[0].bands, strip.bands) << c.what << ": the strip's own bands stay";
  }
}

// Removing zone 0 moves Position 2 from index 1 to index 0. A choice left at 1 would point past
// the end, so it is cleared, even though the chosen zone itself survives.
TEST(ZoneEdits, RemovingAZoneClearsTheZoneChoice) {
  DesignFixture f;
  Source strip = Source::make("Main L");
  strip.zones = {new_zone("Position 1"), new_zone("Position 2")};
  f.connect(project_of({}, {strip}));
  f.cells.design.selected_zone.set(1);
  f.in_window([&] { remove_zone(f.cells.shared, f.cells.design, 0); });
  EXPECT_EQ(f.cells.design.selected_zone.peek(), std::nullopt);
  const auto sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].zones.size(), 1u);
  EXPECT_EQ(sent[0].zones[0].position, "Position 2");
}

TEST(AirBandText, KindsAndQConventions) {
  const Band peak{16000.0f, 9.8f, 1.03f, true, BandKind::Peak};
  struct Case {
    Band band;
    QConv q_as;
    const char* text;
  };
  // One stored Q is written in each convention's own number and label, while frequency and gain
  // stay the same. A shelf shows no Q, and a band that is off gives the "no band" text. 6.25 is an
  // exact tie in binary, so one decimal rounds it to the even digit, +6.2.
  const Case cases[] = {
      {peak, QConv::Rbj, "PK 16000 Hz +9.8 dB Q 1.03"},
      {peak, QConv::Wing, "PK 16000 Hz +9.8 dB Q 1.29"},
      {peak, QConv::AllenHeath, "PK 16000 Hz +9.8 dB Width 0.45"},
      {peak, QConv::Galileo, "PK 16000 Hz +9.8 dB B/W 0.97"},
      {{12500.0f, 6.25f, 0.70710677f, true, BandKind::HighShelf}, QConv::Wing, "HS 12500 Hz +6.2 dB"},
      {{8000.0f, 0.0f, 0.7f, false, BandKind::Peak}, QConv::Rbj, "under 1 dB, no band"},
  };
  for (const auto& c : cases) EXPECT_EQ(air_band_text(c.band, c.q_as), c.text);
}

// The root components below take no arguments, so they reach the fixture through this pointer.
// Each test must set it to its own fixture before it mounts a harness.
DesignFixture* card_fixture = nullptr;
// Looks the strip up in the engine's design on each render instead of holding a copy, which is how
// an edit_strip followed by settle reaches the card.
vdom::Node card_root() {
  const auto& cells = card_fixture->cells;
  return zones_card(zones_card_props(cells.shared, cells.design, strip_in(cells.shared.engine.design(), "Main L")));
}

// Searches again one character after each hit, so overlapping matches count as well. The callers
// pass class="row without its closing quote, so an element with further classes after row is
// counted too.
std::size_t count(const std::string& html, const std::string& part) {
  std::size_t n = 0;
  for (auto at = html.find(part); at != std::string::npos; at = html.find(part, at + 1)) ++n;
  return n;
}

TEST(ZonesCard, RowsFollowTheZonesAndTheirAir) {
  DesignFixture f;
  card_fixture = &f;
  f.connect(project_of({seat("Main L", "Position 1", 1), seat("Main L", "Position 2", 2)}, {Source::make("Main L")}));
  vdom::TestHarness card(vdom::component(card_root));
  card.settle();
  EXPECT_EQ(count(card.html(), "class=\"row"), 0u) << "no zones: the header alone";
  EXPECT_NE(card.html().find("From positions"), std::string::npos);

  Source strip = Source::make("Main L");
  auto heard = air_zone("Position 2", 30.0f);
  heard.air.band = {16000.0f, 9.8f, 1.03f, true, BandKind::Peak};
  auto quiet = air_zone("Position 3", std::nullopt);
  strip.zones = {new_zone("Position 1"), heard, quiet};
  f.cells.shared.engine.edit_strip(strip);
  card.settle();
  const std::string html = card.html();
  // Three rows for the whole card (split, temperature, humidity), three for each of the three
  // zones, and one air band row for each of the two zones with air on: 14. Without zones even the
  // first three are absent, as checked above.
  EXPECT_EQ(count(html, "class=\"row"), 3u + 3 * 3 + 2) << html;
  for (const char* label : {">Split Hz<", ">Air °C<", ">Air %RH<", ">Air band<"})
    EXPECT_NE(html.find(label), std::string::npos) << label;
  EXPECT_EQ(count(html, ">Air band<"), 2u) << "only the zones with air on";
  EXPECT_NE(html.find("PK 16000 Hz +9.8 dB Q 1.03"), std::string::npos);
  EXPECT_NE(html.find("under 1 dB, no band"), std::string::npos);
  EXPECT_LT(html.find(">Position 1<"), html.find(">Position 2<"));
}

// The effect as the window runs it: after each render and whenever what it reads changes.
vdom::Node effect_root() {
  // Copied, and captured by value, because the effect runs after this function has returned.
  const auto cells = card_fixture->cells;
  vdom::use_effect([cells] { zone_air(cells.shared, cells.design); });
  return vdom::el("div", {}, {});
}

// Must match the 20 °C and 50 % that band_for uses, and is called before the effect is mounted so
// that the first search already has them.
void room_air(DesignFixture& f) {
  f.cells.shared.engine.settings.write([](auto& s) {
    s.temperature_c = 20;
    s.humidity_pct = 50;
  });
}

// The expected band, computed directly instead of through the effect. as_kept matters for long
// throws: it holds the band to what the engine stores, so the comparison is with the band that is
// really sent.
Band band_for(float throw_m) {
  return as_kept(air_band(air_absorption(20.0f, 50.0f), AirInputs{20.0f, 50.0f, throw_m, 100.0f, 1.0f}));
}

TEST(ZoneAirEffect, TheBandIsSentOnceAsAStripEditAndMarksTheProjectUnsaved) {
  DesignFixture f;
  card_fixture = &f;
  Source strip = Source::make("Main L");
  strip.zones = {air_zone("Position 1", 30.0f), new_zone("Position 2")};
  auto project = project_of({}, {strip});
  f.connect(project);
  room_air(f);
  ASSERT_FALSE(f.cells.shared.engine.file.peek().dirty);
  vdom::TestHarness effect(vdom::component(effect_root));
  std::vector<Source> sent;
  // The search runs on a pool thread, so its result arrives at an unknown time and only a later
  // settle can pick it up. Strips are gathered over all rounds because each read empties the list.
  ASSERT_TRUE(test_support::eventually([&] {
    effect.settle();
    for (auto& s : f.sent_strips()) sent.push_back(std::move(s));
    return !sent.empty();
  }));
  const Band expected = band_for(30.0f);
  // Were the expected band off, a match would say little about the search, so this is checked
  // first.
  ASSERT_TRUE(expected.on);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].zones[0].air.band, expected);
  EXPECT_EQ(sent[0].zones[1], strip.zones[1]) << "a zone with air off keeps its idle band";
  EXPECT_TRUE(f.cells.shared.engine.file.peek().dirty);
  EXPECT_EQ(f.cells.shared.engine.design.peek().sources[0].zones[0].air.band, expected);

  // The band's own edit and any later change find every zone in the cache.
  f.cells.shared.engine.settings.write([](auto& s) { s.latency_ms += 1; });
  // The throw is set by hand, so the latency has no part in the band. The effect runs again, but
  // its inputs are those already cached and no new search may start.
  effect.settle();
  EXPECT_FALSE(f.cells.design.air_band_cache->searching) << "searched again";
  EXPECT_TRUE(f.sent_strips().empty());
}

// Whether the 30 m search ends before or after the edit is seen, its band must be dropped, and
// only the band for 60 m may be sent.
TEST(ZoneAirEffect, BandsOfADesignThatChangedMeanwhileDoNotLand) {
  DesignFixture f;
  card_fixture = &f;
  Source strip = Source::make("Main L");
  strip.zones = {air_zone("Position 1", 30.0f)};
  f.connect(project_of({}, {strip}));
  room_air(f);
  vdom::TestHarness effect(vdom::component(effect_root));
  effect.settle();
  ASSERT_TRUE(f.cells.design.air_band_cache->searching) << "the search is on the pool";
  strip.zones[0].air.distance_m = 60.0f;  // changed while the search for 30 m runs
  f.cells.shared.engine.edit_strip(strip);
  (void)f.taken();
  std::vector<Source> sent;
  ASSERT_TRUE(test_support::eventually([&] {
    effect.settle();
    for (auto& s : f.sent_strips()) sent.push_back(std::move(s));
    // Waits for the search to end as well as for a strip, so a second strip sent by then would
    // show in the count below.
    return !sent.empty() && !f.cells.design.air_band_cache->searching;
  }));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].zones[0].air.distance_m, 60.0f);
  EXPECT_EQ(sent[0].zones[0].air.band, band_for(60.0f));
  // The two throws must give different bands, or the check above could not tell a stale result
  // from the right one.
  EXPECT_NE(band_for(60.0f), band_for(30.0f));
  // 60 m asks for more than the engine keeps: the band sent is the one it keeps, so the
  // engine's echo matches the cache and nothing more is searched or sent.
  EXPECT_EQ(band_for(60.0f).gain_db, 12.0f);
  f.cells.shared.engine.settings.write([](auto& s) { s.latency_ms += 1; });  // an unrelated change
  effect.settle();
  EXPECT_FALSE(f.cells.design.air_band_cache->searching) << "searched again";
  EXPECT_TRUE(f.sent_strips().empty());
}

}  // namespace
