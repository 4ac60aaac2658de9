// A strip as Wing console commands: targets, the command text and its notes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/engine/wing/command.hpp"
#include "src/engine/wing/targets.hpp"

namespace {

using namespace engine::wing;
using engine::design::FilterKind;
using engine::design::Parts;
using engine::design::Source;
using engine::eqfit::Band;
using engine::eqfit::BandKind;

// Parts is filled by position and its members are bools, so a change of their order would shift
// these flags without a compile error. The second and third stay false; zone_only below sets just
// those two and finds nothing to send.
Parts only(bool eq, bool hp, bool lp, bool delay, bool polarity) {
  return {eq, false, false, hp, lp, delay, polarity};
}

// Filters and shaping are switched off whatever Source::make sets, so the expected texts and notes
// come from what a test turns on itself.
Source strip_with(std::vector<Band> bands) {
  Source s = Source::make("Main");
  s.bands = std::move(bands);
  s.hp.on = false;
  s.lp.on = false;
  s.shaping.on = false;
  return s;
}

Band peak(float hz, float gain = -3, float q = 2) { return {hz, gain, q, true, BandKind::Peak}; }

TEST(WingTargets, SixtyEightTargetsAndWhatIsRefused) {
  const auto all = targets();
  // 40 ch, 16 bus and 12 more shared by main and mtx make 68. The count is asserted first because
  // the checks below index into the list.
  ASSERT_EQ(all.size(), 68u);
  EXPECT_EQ(all.front(), "ch 1");
  EXPECT_EQ(all[39], "ch 40");
  EXPECT_EQ(all[40], "bus 1");
  EXPECT_EQ(all[55], "bus 16");
  EXPECT_EQ(all[56], "main 1");
  EXPECT_EQ(all.back(), "mtx 8");

  // Spaces, tabs, a plus sign, leading zeros and trailing words are tolerated, and the path is
  // rebuilt from the number read: "bus 03" gives bus.3.
  const std::pair<const char*, const char*> accepted[] = {
      {"ch 40", "ch.40"},     {"bus 16", "bus.16"},           {"main 4", "main.4"},
      {"mtx 1", "mtx.1"},     {"bus 2 extra words", "bus.2"}, {"bus 03", "bus.3"},
      {"  bus\t+7 ", "bus.7"}};
  for (const auto& [text, path] : accepted) {
    const auto t = parse_target(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->path, path);
    EXPECT_EQ(t->channel, std::string(path).starts_with("ch."));
  }
  // Going through command() rather than parse_target() also checks the message, which repeats the
  // text just as it was given.
  for (const char* text :
       {"ch 41", "ch 0", "ch", "Ch 1", "bus x", "bus -1", "bus +", "mtx 9", "main 99999999999", ""}) {
    const auto c = command(text, strip_with({}), Parts{});
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error(), std::string("no such Wing target: ") + text);
  }
}

TEST(WingCommand, ChannelEqWithThreePeaks) {
  const auto c = command("ch 3", strip_with({peak(100, -3, 2), peak(1000, 2.5f, 0.8f), peak(8000, -6, 4)}),
                         only(true, false, false, false, false));
  ASSERT_TRUE(c);
  // The unused fourth band is still sent, with gain 0, so it adds nothing to the curve.
  EXPECT_EQ(c->commands,
            "/ch.3.eq.on=1,mdl=STD,mix=100,"
            "/ch.3.eq.leq=PEQ,lg=0,"
            "/ch.3.eq.heq=PEQ,hg=0,"
            "/ch.3.eq.1g=-3.000,1f=100.000,1q=2.500,"
            "/ch.3.eq.2g=2.500,2f=1000.000,2q=1.000,"
            "/ch.3.eq.3g=-6.000,3f=8000.000,3q=5.000,"
            "/ch.3.eq.4g=0");
  EXPECT_TRUE(c->notes.empty());
}

TEST(WingCommand, ChannelFilterBlockDelayAndPolarity) {
  Source s = strip_with({peak(500)});
  s.hp = {true, FilterKind::LinkwitzRiley, 24, 10};  // below the console's range
  // The low-pass is off but selected, so it is still sent as hc=0, with 30000 Hz held to 20000.
  // The 500 Hz peak stays out because eq is not selected.
  s.lp = {false, FilterKind::Butterworth, 18, 30000};
  s.delay_ms = 2.5f;
  s.invert = true;
  const auto c = command("ch 2", s, only(false, true, true, true, true));
  ASSERT_TRUE(c);
  EXPECT_EQ(
      c->commands,
      "/ch.2.flt.lc=1,lcf=20.000,/ch.2.flt.hc=0,hcf=20000.000,/ch.2.in.set.dly=2.50,/ch.2.in.set.inv=1");
  EXPECT_EQ(c->notes, std::vector<std::string>{"HP as Wing low cut, its slope not LR 24 dB/oct"});
}

TEST(WingCommand, BusHighPassTakesTheLowBand) {
  // The bus text has no flt block: its high-pass is sent as the low band in CUT mode. That band
  // cannot be a shelf as well, so the 60 Hz shelf is dropped with a note, while the peak still
  // takes band 1.
  Source s = strip_with({{60, 4, 0.7f, true, BandKind::LowShelf}, peak(250)});
  s.hp = {true, FilterKind::LinkwitzRiley, 24, 80};
  const auto c = command("bus 1", s, only(true, true, false, false, false));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->commands,
            "/bus.1.eq.on=1,mdl=STD,mix=100,tilt=0,"
            "/bus.1.eq.leq=CUT,lf=80.000,lg=0,"
            "/bus.1.eq.heq=PEQ,hg=0,"
            "/bus.1.eq.1g=-3.000,1f=250.000,1q=2.500,"
            "/bus.1.eq.2g=0,/bus.1.eq.3g=0,/bus.1.eq.4g=0,/bus.1.eq.5g=0,/bus.1.eq.6g=0");
  EXPECT_EQ(c->notes,
            (std::vector<std::string>{"HP as Wing low cut, its slope not LR 24 dB/oct",
                                      "low shelf dropped (HP uses Wing's low band; fit with Shelves off)"}));
}

TEST(WingCommand, PeaksFillBandsThenTheFreeShelvingBands) {
  std::vector<Band> bands;
  for (int i = 1; i <= 9; ++i) bands.push_back(peak(100.0f * i, -1.0f * i, 1));
  Source s = strip_with(bands);
  // Six peaks fill the numbered bands; the seventh and eighth go to leq and heq, which are free
  // without shelves. Both paths appear twice in the text, first neutral with gain 0, then with the
  // peak's values.
  s.bands.resize(8);
  const auto eight = command("bus 2", s, only(true, false, false, false, false));
  ASSERT_TRUE(eight);
  EXPECT_EQ(
      eight->commands,
      "/bus.2.eq.on=1,mdl=STD,mix=100,tilt=0,/bus.2.eq.leq=PEQ,lg=0,/bus.2.eq.heq=PEQ,hg=0,"
      "/bus.2.eq.1g=-1.000,1f=100.000,1q=1.250,/bus.2.eq.2g=-2.000,2f=200.000,2q=1.250,"
      "/bus.2.eq.3g=-3.000,3f=300.000,3q=1.250,/bus.2.eq.4g=-4.000,4f=400.000,4q=1.250,"
      "/bus.2.eq.5g=-5.000,5f=500.000,5q=1.250,/bus.2.eq.6g=-6.000,6f=600.000,6q=1.250,"
      "/bus.2.eq.leq=PEQ,lg=-7.000,lf=700.000,lq=1.250,/bus.2.eq.heq=PEQ,hg=-8.000,hf=800.000,hq=1.250");
  EXPECT_TRUE(eight->notes.empty());

  const auto nine = command("bus 2", strip_with(bands), only(true, false, false, false, false));
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->notes, std::vector<std::string>{"first 8 of 9 peaks"});

  // Two shelves of a kind: the second cannot be placed.
  Source shelves =
      strip_with({{60, 2, 0.7f, true, BandKind::LowShelf}, {90, 2, 0.7f, true, BandKind::LowShelf}});
  shelves.shaping.on = true;
  const auto extra = command("mtx 1", shelves, only(true, false, false, false, false));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->notes, (std::vector<std::string>{"1 extra shelf band(s) dropped",
                                                    "shaping not sent (no such block there)"}));
}

TEST(WingCommand, ValuesHeldToTheConsole) {
  // The first Q would be 0.25 and is raised to 0.442; the second would be 25 and is cut to 10.
  // Frequency and Q are held without a note, and only the gain, -20 to -15, is reported.
  const auto c = command("main 1", strip_with({peak(20, -20, 0.2f), peak(30000, 3, 20)}),
                         only(true, false, false, false, false));
  ASSERT_TRUE(c);
  EXPECT_NE(c->commands.find("/main.1.eq.1g=-15.000,1f=20.000,1q=0.442"), std::string::npos);
  EXPECT_NE(c->commands.find("/main.1.eq.2g=3.000,2f=20000.000,2q=10.000"), std::string::npos);
  EXPECT_EQ(c->notes, std::vector<std::string>{"a band's gain held to the Wing's 15 dB"});
}

TEST(WingCommand, DelayPolarityAndNothingToSend) {
  Source s = strip_with({});
  // A negative delay becomes 0 and switches the block off; 12.345 ms switches it on and is rounded
  // to two decimals.
  s.delay_ms = -3;
  s.invert = true;
  EXPECT_EQ(command("bus 4", s, only(false, false, false, true, false))->commands, "/bus.4.dly.on=0,m=0.00");
  s.delay_ms = 12.345f;
  EXPECT_EQ(command("bus 4", s, only(false, false, false, true, false))->commands, "/bus.4.dly.on=1,m=12.35");
  EXPECT_EQ(command("mtx 2", s, only(false, false, false, false, true))->commands, "/mtx.2.in.set.inv=1");

  const Parts zone_only{false, true, true, false, false, false, false};
  EXPECT_EQ(command("ch 1", s, zone_only).error(), "nothing selected to send");
  EXPECT_EQ(command("ch 1", s, only(false, false, false, false, false)).error(), "nothing selected to send");

  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    // The band is switched off, yet its gain still stops the whole strip from being sent.
    Source off_band = strip_with({{1000, bad, 1, false, BandKind::Peak}});
    EXPECT_EQ(command("ch 1", off_band, Parts{}).error(), "Main has a value that is not a number, not sent");
    Source delay = strip_with({});
    delay.delay_ms = bad;
    EXPECT_EQ(command("ch 1", delay, Parts{}).error(), "Main has a value that is not a number, not sent");
  }
}

}  // namespace
