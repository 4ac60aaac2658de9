// Every strip as text in its processor's units.
#include <gtest/gtest.h>

#include <string>

#include "src/engine/design/strip_text.hpp"

namespace {

using namespace engine::design;
using engine::eqfit::Band;
using engine::eqfit::BandKind;
using engine::eqfit::ShapingModel;

// With everything off, a test can switch on just the parts it is about.
Parts none() { return {false, false, false, false, false, false, false}; }

// Mixes bands that are on and off, so the tests can see that bands which are off are left out of
// the text.
Source main_strip() {
  Source s = Source::make("Main");
  // -2.25 is exact in binary and lies halfway between two printed values; the expected text has
  // -2.2, the one with the even last digit.
  s.gain_db = -2.25f;
  s.delay_ms = 1.5f;
  s.invert = true;
  s.hp = {true, FilterKind::LinkwitzRiley, 24, 80.4f};
  s.lp = {false, FilterKind::Butterworth, 12, 18000};
  s.q_as = QConv::Galileo;
  s.shaping.on = false;
  s.bands = {{500, 3, 1, false, BandKind::Peak},
             {120, 2.5f, 0.7071f, true, BandKind::Peak},
             {90, 1, 0.7f, false, BandKind::LowShelf},
             {8000, -4, 0.7f, true, BandKind::HighShelf}};
  return s;
}

TEST(StripText, FullBlock) {
  Design d{{main_strip()}};
  // Bands 1 and 3 are off and get no line, but 2 and 4 keep their numbers, so a line still points
  // to the right band in the strip. Shelves are printed without a width.
  EXPECT_EQ(strip_text(d, Parts{}),
            "Main\n"
            "  gain -2.2 dB, delay 1.50 ms, polarity inverted\n"
            "  HP LR 24 dB/oct at 80 Hz, LP off, bands as B/W (Galileo)\n"
            "   2  PK     120 Hz  +2.5 dB  B/W 1.41\n"
            "   4  HS    8000 Hz  -4.0 dB\n");
}

TEST(StripText, PartsShapingAndPeq) {
  Source s = main_strip();
  s.gain_db = 0;
  s.peq = false;
  s.hp = {true, FilterKind::GalileoElliptic, 12, 45};
  s.shaping = {true, ShapingModel::Callisto, {1, -2, 0.5f, 3, -4}, {125, 500, 4000, 16000}, {12, 24, 6, 48}};
  // With eq alone, the filters, the delay and the polarity disappear. The gain stays, since it
  // belongs to no part.
  Parts eq_only = none();
  eq_only.eq = true;
  // "PEQ off" is a note only: the bands that are on are still listed below it. Callisto shows five
  // gains, four knees and the slopes.
  EXPECT_EQ(strip_text(Design{{s}}, eq_only),
            "Main\n"
            "  gain +0.0 dB\n"
            "  bands as B/W (Galileo)\n"
            "  shaping (Callisto) +1.0 / -2.0 / +0.5 / +3.0 / -4.0 dB, knees 125 / 500 / 4000 / 16000 Hz, "
            "slopes 12 / 24 / 6 / 48 dB/oct\n"
            "  PEQ off\n"
            "   2  PK     120 Hz  +2.5 dB  B/W 1.41\n"
            "   4  HS    8000 Hz  -4.0 dB\n");
  s.shaping.model = ShapingModel::Galileo;
  Parts filters = none();
  filters.hp = true;
  filters.eq = true;
  const std::string galileo = strip_text(Design{{s}}, filters);
  // The elliptic shape is printed without its slope of 12, which has no effect on it.
  EXPECT_NE(galileo.find("  HP ell at 45 Hz, bands as B/W (Galileo)\n"), std::string::npos);
  // The same values under Galileo lose the fifth gain, the fourth knee and the slopes.
  EXPECT_NE(galileo.find("  shaping (Galileo) +1.0 / -2.0 / +0.5 / +3.0 dB, knees 125 / 500 / 4000 Hz\n"),
            std::string::npos);
  EXPECT_EQ(strip_text(Design{{s}}, none()), "Main\n  gain +0.0 dB\n");
}

// One stored Q of 0.7071 has to appear under each convention with that convention's own label and
// number; for Rbj it is simply rounded to 0.71.
TEST(StripText, PeakWidthPerConvention) {
  const std::pair<QConv, const char*> cases[] = {{QConv::AllenHeath, "Width 0.63"},
                                                 {QConv::Galileo, "B/W 1.41"},
                                                 {QConv::Wing, "Q 0.88"},
                                                 {QConv::Rbj, "Q 0.71"}};
  for (const auto& [conv, want] : cases) {
    Source s = main_strip();
    s.q_as = conv;
    EXPECT_NE(strip_text(Design{{s}}, Parts{}).find(std::string("+2.5 dB  ") + want + "\n"),
              std::string::npos)
        << want;
  }
}

// A strip with zones gives one block per zone and none for itself alone, and a strip without zones
// gives one. Blank lines stand between blocks, not after the last.
TEST(StripText, OneBlockPerPositionAndSafeNames) {
  Source zoned = main_strip();
  zoned.name = "Sub";
  zoned.zones = {{"FOH", {}, true, {}}, {"Balcony", {{3000, -2, 2, true, BandKind::Peak}}, true, {}}};
  Source plain = main_strip();
  plain.name = "Fill\nMain\r";  // a line break in a name stays inside its line
  const std::string text = strip_text(Design{{zoned, plain}}, none());
  EXPECT_EQ(text,
            "Sub / FOH\n  gain -2.2 dB\n"
            "\n"
            "Sub / Balcony\n  gain -2.2 dB\n"
            "\n"
            "Fill Main \n  gain -2.2 dB\n");
  EXPECT_EQ(strip_text(Design{}, Parts{}), "");
}

}  // namespace
