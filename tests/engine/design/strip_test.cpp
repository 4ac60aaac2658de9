// Strip defaults, lookup by name, sanitising and flattening for one position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "tests/engine/eqfit/text_check.hpp"

namespace {

using namespace engine::design;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using engine::eqfit::Shaping;
using engine::eqfit::ShapingModel;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Joins n copies of the whole string, so a multi-byte character is never split. Zero or a negative
// n gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Spells out what Source::make sets besides the name. Other tests here compare against
// Source::make, so this is where the values themselves are pinned.
TEST(StripDefaults, NewStrip) {
  const Source s = Source::make("Main L");
  EXPECT_EQ(s.name, "Main L");
  EXPECT_EQ(s.gain_db, 0.0f);
  EXPECT_EQ(s.delay_ms, 0.0f);
  EXPECT_FALSE(s.invert);
  const Filter filter{false, FilterKind::LinkwitzRiley, 24, 100.0f};
  EXPECT_EQ(s.hp, filter);
  EXPECT_EQ(s.lp, filter);
  EXPECT_EQ(s.shaping,
            (Shaping{false, ShapingModel::Galileo, {0, 0, 0, 0, 0}, {125, 500, 4000, 20000}, {6, 6, 6, 6}}));
  // The bands are evenly spaced in log frequency, each about 2.714 times the one before. They
  // match 40 * 400^((j + 0.5) / 6): j = 1 gives 40 * 400^0.25 = 178.885.
  const float hz[] = {65.902f, 178.885f, 485.570f, 1318.039f, 3577.709f, 9711.397f};
  // An ASSERT, because the loop below indexes six bands and would read past the end of a shorter
  // list.
  ASSERT_EQ(s.bands.size(), 6u);
  for (std::size_t j = 0; j < 6; ++j) {
    EXPECT_NEAR(s.bands[j].hz, hz[j], 0.0005f) << j;
    EXPECT_EQ(s.bands[j].gain_db, 0.0f);
    EXPECT_EQ(s.bands[j].q, 2.0f);
    EXPECT_FALSE(s.bands[j].on);
    EXPECT_EQ(s.bands[j].kind, BandKind::Peak);
  }
  EXPECT_EQ(s.q_as, QConv::Rbj);
  EXPECT_TRUE(s.shelves);
  EXPECT_TRUE(s.peq);
  EXPECT_TRUE(s.zones.empty());
  EXPECT_EQ(s.split_hz, 1000.0f);
  EXPECT_TRUE(s.routes.empty());
  EXPECT_EQ(s.reflect_trust, 1.0f);
  EXPECT_TRUE(s.reflect_shown);
}

// source_mut returns a reference into the design: the first strip whose name matches exactly, or
// else a new one added at the end. The third strip gets a gain of 9 so that the two strips named
// "A" can be told apart.
TEST(StripLookup, FindsByExactNameOrAppendsANewStrip) {
  Design d{{Source::make("A"), Source::make("B"), Source::make("A")}};
  d.sources[2].gain_db = 9.0f;

  d.source_mut("B").gain_db = -4.0f;
  EXPECT_EQ(d.sources[1].gain_db, -4.0f);
  // The first of two strips of one name.
  EXPECT_EQ(d.source_mut("A").gain_db, 0.0f);
  // The lookups so far hit existing names, so nothing may have been appended.
  ASSERT_EQ(d.sources.size(), 3u);

  // Names differ in case: a second strip, with the new-strip defaults, at the end.
  Source& fresh = d.source_mut("b");
  EXPECT_EQ(fresh, Source::make("b"));
  ASSERT_EQ(d.sources.size(), 4u);
  // Comparing addresses shows that the reference is to the stored strip, so that edits made
  // through it land in the design.
  EXPECT_EQ(&fresh, &d.sources.back());
  EXPECT_EQ(d.sources[1].name, "B");
  EXPECT_EQ(d.sources[1].gain_db, -4.0f);

  // An empty name is looked up like any other and gets a strip of its own.
  Design empty;
  EXPECT_EQ(empty.source_mut(""), Source::make(""));
  EXPECT_EQ(empty.sources.size(), 1u);
}

// cut_name keeps at most 120 UTF-8 characters, not bytes. Forty clefs take 160 bytes and stay
// whole, while 125 of them, 500 bytes, shrink to 120 characters or 480 bytes. A cut by bytes would
// fail the first of these and could split a character.
TEST(StripNames, CutToCharactersNotBytes) {
  const std::string clef = "\xf0\x9d\x84\x9e";  // four bytes, one character
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {repeat("a", 120), repeat("a", 120)},
      {repeat("a", 121), repeat("a", 120)},
      {repeat("\xc3\xa9", 121), repeat("\xc3\xa9", 120)},
      {repeat(clef, 40), repeat(clef, 40)},
      {repeat(clef, 125), repeat(clef, 120)},
  };
  // cut_name edits in place, so it works on a copy of the input. The message gives the byte count
  // because the strings are too long to read.
  for (const auto& [in, want] : cases) {
    std::string s = in;
    cut_name(s);
    EXPECT_EQ(s, want) << in.size() << " bytes";
  }
}

// Shortening a std::string normally keeps its capacity, so a size check alone would pass while 8
// MiB stayed allocated.
TEST(StripNames, ACutNameLetsGoOfTheHugeOnesStorage) {
  std::string s(8 << 20, 'a');
  cut_name(s);
  EXPECT_EQ(s.size(), 120u);
  // The bound is loose on purpose: 120 characters need far less, and the exact capacity is up to
  // the standard library.
  EXPECT_LT(s.capacity(), 4096u);  // it travels on into edits and the change broadcast
}

// A strip with a zone, an air band with a throw and a route: every part sanitising looks at.
Source fixture() {
  // The values are all within range, so sanitising must leave this strip as it is; the first case
  // of the table checks that. The cases index zones[0], routes[0] and bands up to 5, so the
  // fixture has to keep a zone, a route and the six default bands.
  Source s = Source::make("Main");
  s.zones = {{"Seat 1",
              {{2000.0f, 3.0f, 1.0f, true, BandKind::Peak}},
              true,
              {true, 60.0f, 30.0f, {8000.0f, 2.0f, 0.7f, true, BandKind::HighShelf}}}};
  s.routes = {{"Seat 1", Parts{}, Wing{"ch.1"}}};
  return s;
}

// Band i sits at 100 + i Hz and only even ones are on, so a comparison shows which bands survived
// a cut and in what order. The values stay in range for the counts used here, so only the count
// limit acts on them.
std::vector<Band> numbered_bands(int n) {
  std::vector<Band> out;
  for (int i = 0; i < n; ++i)
    out.push_back({100.0f + static_cast<float>(i), 1.0f, 1.0f, i % 2 == 0, BandKind::Peak});
  return out;
}

// Each case applies `broken` to one fixture and sanitises it, then applies `fixed` to another that
// is not sanitised. Comparing whole strips also catches a repair that disturbs a field it should
// have left alone.
TEST(StripSanitize, RepairsEachValue) {
  using Edit = std::function<void(Source&)>;
  struct Case {
    const char* what;
    Edit broken;  // applied to the fixture before sanitising
    Edit fixed;   // applied to the fixture to give the expected strip
  };
  // Stands in for a band with a number that is not finite. The whole band is given up, its kind
  // and switch included, and it comes back off with 0 dB, so it cannot colour the sound.
  const Band replacement{1000.0f, 0.0f, 0.7f, false, BandKind::Peak};
  const std::string clef = "\xf0\x9d\x84\x9e";
  // Two rules run through the table: a finite number out of range goes to the nearest limit, while
  // NaN or infinity falls back to a fixed value. Hence a gain of 75 becomes 60 but an infinite
  // gain becomes 0. Lists are cut to their first 64 entries.
  const std::vector<Case> cases = {
      {"in range: nothing changes", [](Source&) {}, [](Source&) {}},
      {"name of 121 characters", [](Source& s) { s.name = repeat("n", 121); },
       [](Source& s) { s.name = repeat("n", 120); }},
      {"name of 40 four-byte characters", [&](Source& s) { s.name = repeat(clef, 40); },
       [&](Source& s) { s.name = repeat(clef, 40); }},
      {"gain above", [](Source& s) { s.gain_db = 75; }, [](Source& s) { s.gain_db = 60; }},
      {"gain below", [](Source& s) { s.gain_db = -75; }, [](Source& s) { s.gain_db = -60; }},
      {"gain NaN", [](Source& s) { s.gain_db = nan; }, [](Source& s) { s.gain_db = 0; }},
      {"gain infinite", [](Source& s) { s.gain_db = inf; }, [](Source& s) { s.gain_db = 0; }},
      {"delay below", [](Source& s) { s.delay_ms = -3; }, [](Source& s) { s.delay_ms = 0; }},
      {"delay above", [](Source& s) { s.delay_ms = 2500; }, [](Source& s) { s.delay_ms = 1000; }},
      {"delay infinite", [](Source& s) { s.delay_ms = -inf; }, [](Source& s) { s.delay_ms = 0; }},
      {"filter corners, the rest kept",
       [](Source& s) {
         // Both corners lie outside 10 to 24000 Hz and are pulled to the limits. The slope of 200
         // is just as unusual but must come through unchanged, as must the kind and the switch.
         s.hp = {true, FilterKind::Butterworth, 6, 5};
         s.lp = {true, FilterKind::GalileoElliptic, 200, 30000};
       },
       [](Source& s) {
         s.hp = {true, FilterKind::Butterworth, 6, 10};
         s.lp = {true, FilterKind::GalileoElliptic, 200, 24000};
       }},
      {"filter corners not finite", [](Source& s) { s.hp.hz = inf, s.lp.hz = nan; },
       [](Source& s) { s.hp.hz = 1000, s.lp.hz = 1000; }},
      {"one NaN knee resets the whole shaping",
       [](Source& s) {
         // Only one knee is bad, yet the valid gains, the slopes, the model and the switch are
         // lost with it: shaping is kept or reset as a unit.
         s.shaping = {
             true, ShapingModel::Callisto, {3, 3, 3, 3, 3}, {100, nan, 2000, 4000}, {18, 18, 18, 18}};
       },
       [](Source& s) { s.shaping = Shaping{}; }},
      {"one infinite gain resets the whole shaping",
       [](Source& s) {
         s.shaping = {true, ShapingModel::Galileo, {0, 0, 0, 0, inf}, {100, 400, 2000, 4000}, {6, 6, 6, 6}};
       },
       [](Source& s) { s.shaping = Shaping{}; }},
      {"shaping clamped",
       [](Source& s) {
         s.shaping = {true, ShapingModel::Galileo, {20, -30, 0, 0, 0}, {1000, 1000, 1000, 7}, {6, 6, 6, 6}};
       },
       [](Source& s) {
         // The gains are limited by hand to 12 and -15 dB. The knees, which are equal and then
         // fall to 7 Hz, go through Shaping::clamp, so this case checks that sanitising applies
         // the same knee rules without spelling them out.
         s.shaping = {true, ShapingModel::Galileo, {12, -15, 0, 0, 0}, {1000, 1000, 1000, 7}, {6, 6, 6, 6}};
         s.shaping.clamp();
       }},
      {"band clamped, kind and on kept",
       [](Source& s) {
         // With the next case this pins both ends of the band limits: 20 to 20000 Hz, -15 to 12
         // dB, and a Q of 0.3 to 20.
         s.bands[2] = {10, 20, 50, true, BandKind::HighShelf};
       },
       [](Source& s) {
         s.bands[2] = {20, 12, 20, true, BandKind::HighShelf};
       }},
      {"band clamped from the other side",
       [](Source& s) {
         s.bands[0] = {30000, -25, 0.1f, false, BandKind::LowShelf};
       },
       [](Source& s) {
         s.bands[0] = {20000, -15, 0.3f, false, BandKind::LowShelf};
       }},
      {"band with a NaN Q replaced",
       [](Source& s) {
         // The frequency and the gain are valid, but a single NaN is enough to replace the whole
         // band.
         s.bands[1] = {200, 3, nan, true, BandKind::LowShelf};
       },
       [&](Source& s) { s.bands[1] = replacement; }},
      {"band with an infinite frequency replaced", [](Source& s) { s.bands[5].hz = inf; },
       [&](Source& s) { s.bands[5] = replacement; }},
      {"70 bands keep the first 64", [](Source& s) { s.bands = numbered_bands(70); },
       [](Source& s) { s.bands = numbered_bands(64); }},
      {"zone position cut", [](Source& s) { s.zones[0].position = repeat("p", 130); },
       [](Source& s) { s.zones[0].position = repeat("p", 120); }},
      {"zone bands like the strip's",
       [](Source& s) {
         // Three repairs meet in one list: the cut to 64, a clamped first band and a replaced
         // second one. A Q of 0 is finite, so it is raised to 0.3 and does not cause a
         // replacement.
         s.zones[0].bands = numbered_bands(70);
         s.zones[0].bands[0] = {5, 40, 0, true, BandKind::HighShelf};
         s.zones[0].bands[1].gain_db = -inf;
       },
       [&](Source& s) {
         s.zones[0].bands = numbered_bands(64);
         s.zones[0].bands[0] = {20, 12, 0.3f, true, BandKind::HighShelf};
         s.zones[0].bands[1] = replacement;
       }},
      {"air strength above", [](Source& s) { s.zones[0].air.strength_pct = 150; },
       [](Source& s) { s.zones[0].air.strength_pct = 100; }},
      {"air strength below", [](Source& s) { s.zones[0].air.strength_pct = -1; },
       [](Source& s) { s.zones[0].air.strength_pct = 0; }},
      {"air strength NaN", [](Source& s) { s.zones[0].air.strength_pct = nan; },
       [](Source& s) { s.zones[0].air.strength_pct = 100; }},
      {"air throw below", [](Source& s) { s.zones[0].air.distance_m = -5.0f; },
       [](Source& s) { s.zones[0].air.distance_m = 0.0f; }},
      {"air throw above", [](Source& s) { s.zones[0].air.distance_m = 2000.0f; },
       [](Source& s) { s.zones[0].air.distance_m = 1000.0f; }},
      {"air throw infinite", [](Source& s) { s.zones[0].air.distance_m = inf; },
       [](Source& s) { s.zones[0].air.distance_m.reset(); }},
      {"no air throw stays none", [](Source& s) { s.zones[0].air.distance_m.reset(); },
       [](Source& s) { s.zones[0].air.distance_m.reset(); }},
      {"air band like a band",
       [](Source& s) {
         s.zones[0].air.band = {8000, nan, 0.7f, true, BandKind::HighShelf};
       },
       [&](Source& s) { s.zones[0].air.band = replacement; }},
      {"air band clamped", [](Source& s) { s.zones[0].air.band.q = 99; },
       [](Source& s) { s.zones[0].air.band.q = 20; }},
      {"70 zones keep the first 64",
       [](Source& s) {
         // The copy is needed: vector::assign may not be given a reference to an element of the
         // vector it is overwriting.
         const Zone z = s.zones[0];
         s.zones.assign(70, z);
         // Marks the first zone that has to go, index 64. If the wrong 64 were kept, the "x" would
         // show in the result.
         s.zones[64].position = "x";
       },
       [](Source& s) {
         const Zone z = s.zones[0];
         s.zones.assign(64, z);
       }},
      {"split below", [](Source& s) { s.split_hz = 5; }, [](Source& s) { s.split_hz = 20; }},
      {"split above", [](Source& s) { s.split_hz = 30000; }, [](Source& s) { s.split_hz = 20000; }},
      {"split NaN", [](Source& s) { s.split_hz = nan; }, [](Source& s) { s.split_hz = 1000; }},
      {"70 routes keep the first 64, their zones cut like names",
       [](Source& s) {
         // The fixture already has one route, so this makes 71. The zone names grow from 118
         // characters; those for i = 0, 1 and 2 fit within 120 and the later ones are cut.
         for (int i = 0; i < 70; ++i)
           s.routes.push_back({repeat("z", 118 + i), Parts{}, Wing{std::to_string(i)}});
       },
       [](Source& s) {
         // 63 added routes and the one from the fixture make the 64 that stay. The channel number
         // in Wing shows that they are the first ones, in order.
         for (int i = 0; i < 63; ++i)
           s.routes.push_back({repeat("z", std::min(118 + i, 120)), Parts{}, Wing{std::to_string(i)}});
       }},
      {"route zone of 121 four-byte characters", [&](Source& s) { s.routes[0].zone = repeat(clef, 121); },
       [&](Source& s) { s.routes[0].zone = repeat(clef, 120); }},
      {"reflection share above", [](Source& s) { s.reflect_trust = 2; },
       [](Source& s) { s.reflect_trust = 1; }},
      {"reflection share below", [](Source& s) { s.reflect_trust = -1; },
       [](Source& s) { s.reflect_trust = 0; }},
      {"reflection share NaN", [](Source& s) { s.reflect_trust = nan; },
       [](Source& s) { s.reflect_trust = 1; }},
      {"switches and conventions never changed",
       [](Source& s) {
         // `broken` and `fixed` make the same edits here, so the case passes only if sanitising
         // touches none of these settings.
         s.invert = true, s.q_as = QConv::AllenHeath, s.shelves = false, s.peq = false,
         s.reflect_shown = false;
         s.zones[0].peq = false, s.zones[0].air.on = false;
       },
       [](Source& s) {
         s.invert = true, s.q_as = QConv::AllenHeath, s.shelves = false, s.peq = false,
         s.reflect_shown = false;
         s.zones[0].peq = false, s.zones[0].air.on = false;
       }},
  };
  for (const Case& c : cases) {
    Source got = fixture();
    c.broken(got);
    got.sanitize();
    Source want = fixture();
    c.fixed(want);
    // The expected strips hold no NaN, which would not compare equal even to itself.
    EXPECT_EQ(got, want) << c.what;
  }
}

// flat returns a strip without zones or routes, with the EQ of one position folded into its own
// bands, and the parts that go with it. The table varies the position, the chosen parts and the
// bypass switches.
TEST(StripFlat, FoldsTheZoneOfOnePosition) {
  // The six bands differ in frequency, so a wrong list in a failure shows at once which band was
  // added or lost.
  const Band own_on{100, 2, 1, true, BandKind::LowShelf};
  const Band own_off{500, -2, 1, false, BandKind::Peak};
  const Band zone_on{2000, 3, 2, true, BandKind::Peak};
  const Band zone_off{3000, -3, 2, false, BandKind::Peak};
  const Band air_band{9000, 4, 0.7f, true, BandKind::HighShelf};
  const Band other{4000, 1, 1, true, BandKind::Peak};

  Source strip = Source::make("Main");
  strip.gain_db = -2;
  strip.hp.on = true;
  strip.shaping.on = true;
  strip.bands = {own_on, own_off};
  // Only the first zone named "Seat 1" is folded in, whereas eq_at multiplies in every zone of the
  // position. The two therefore differ for a strip that has several zones of one name.
  strip.zones = {
      {"Seat 1", {zone_on, zone_off}, true, {true, 100, 20.0f, air_band}},
      {"Seat 2", {zone_on}, false, {true, 100, std::nullopt, {9000, 4, 0.7f, false, BandKind::HighShelf}}},
      {"Seat 1", {other}, true, {}},  // a later zone of the same position is not used
  };
  strip.routes = {{"Seat 1", Parts{}, Wing{"ch.1"}}};
  Source bypassed = strip;
  bypassed.peq = false;

  const Parts all{};
  // The fields of Parts run eq, zone_eq, air, hp, lp, delay, polarity. The last four are mixed
  // here to show that flat passes them through unchanged.
  const Parts only_zone{false, true, false, false, true, false, true};
  const Parts only_eq{true, false, false, true, false, true, false};
  const Parts nothing{false, false, false, true, true, true, true};

  // The strip, position and parts are the input; the rest is what the flattened strip and the
  // returned parts must hold.
  struct Case {
    const char* what;
    // A reference, so `strip` and `bypassed` have to outlive the table.
    const Source& strip;
    std::string position;
    Parts parts;
    std::string name;
    std::vector<Band> bands;
    bool shaping_on;
    bool peq;
    Parts parts_out;
  };
  // Without a matching zone the bands, peq and parts pass through unchanged. With one, the strip's
  // own bands are copied even when off, but only if eq is chosen and peq is on; zone and air bands
  // are added only when on. The result then has peq on, or the folded zone bands would be bypassed
  // too. In "only the zone's bands" eq comes back true because those bands are now the strip's
  // own, and shaping goes off because the strip's EQ was not chosen.
  const std::vector<Case> cases = {
      {"no position", strip, "", all, "Main", {own_on, own_off}, true, true, all},
      {"no position, bypassed bands kept as they are",
       bypassed,
       "",
       all,
       "Main",
       {own_on, own_off},
       true,
       false,
       all},
      {"a position without a zone",
       strip,
       "Seat 9",
       only_zone,
       "Main",
       {own_on, own_off},
       true,
       true,
       only_zone},
      {"everything",
       strip,
       "Seat 1",
       all,
       "Main / Seat 1",
       {own_on, own_off, zone_on, air_band},
       true,
       true,
       all},
      {"only the zone's bands",
       strip,
       "Seat 1",
       only_zone,
       "Main / Seat 1",
       {zone_on},
       false,
       true,
       {true, true, false, false, true, false, true}},
      {"only the strip's own EQ",
       strip,
       "Seat 1",
       only_eq,
       "Main / Seat 1",
       {own_on, own_off},
       true,
       true,
       only_eq},
      {"nothing of the EQ", strip, "Seat 1", nothing, "Main / Seat 1", {}, false, true, nothing},
      {"own bands bypassed", bypassed, "Seat 1", all, "Main / Seat 1", {zone_on, air_band}, true, true, all},
      {"zone bands off, air band off",
       strip,
       "Seat 2",
       all,
       "Main / Seat 2",
       {own_on, own_off},
       true,
       true,
       all},
  };
  for (const Case& c : cases) {
    const auto [flat, parts] = c.strip.flat(c.position, c.parts);
    // Starting from the input strip means that anything not set below, such as the gain, the
    // filters and the other shaping values, must come through flat unchanged.
    Source want = c.strip;
    // Zones and routes are dropped even when no position is given.
    want.zones.clear();
    want.routes.clear();
    want.name = c.name;
    want.bands = c.bands;
    want.shaping.on = c.shaping_on;
    want.peq = c.peq;
    EXPECT_EQ(flat, want) << c.what;
    EXPECT_EQ(parts, c.parts_out) << c.what;
  }
  // The strip itself is left as it was.
  EXPECT_EQ(strip.zones.size(), 3u);
  EXPECT_EQ(strip.routes.size(), 1u);
}

}  // namespace
