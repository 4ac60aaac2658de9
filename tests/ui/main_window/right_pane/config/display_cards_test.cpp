// The SPL card and the pinned display card without a display: their option texts, the range
// held around the offset, the 94 dB calibration from the latest meter view, and what still
// works without an engine.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "channel/latest.hpp"
#include "src/ui/main_window/window/panes.hpp"
#include "src/ui/main_window/right_pane/config/display_settings.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::EngineSettings;
using engine::settings::Settings;

// Keeps only the shown text of each option and drops the value it stores.
std::vector<std::string> texts(const std::vector<Choice>& options) {
  std::vector<std::string> all;
  for (const auto& o : options) all.push_back(o.second);
  return all;
}

// Preferences are saved into a configuration folder of the test's own.
struct DisplayFixture : CellsFixture {
  test_support::TempFolder config{"display-cards"};
  // The folder member is built before this body runs, so its path is ready. The variable belongs
  // to the whole process, and each new fixture points it at its own folder again. The link is then
  // set to connected, since engine settings do not change without one.
  DisplayFixture() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    link(ls::Connected{7});
  }
  const EngineSettings& s() { return cells.shared.engine.settings.peek(); }
  const Settings& prefs() { return cells.shared.prefs.peek(); }
};

TEST(SplCard, OptionTextsAt48kHz) {
  // The numbers follow from size and rate: 48000 / 8192 = 5.86 Hz between bins, shown as 5.9, and
  // 8192 / 48000 = 170.67 ms of signal. Doubling the size halves the first and doubles the second.
  EXPECT_EQ(texts(fft_options(48000)), (std::vector<std::string>{"8192 · 5.9 Hz · 170.66667 ms",
                                                                 "16384 · 2.9 Hz · 341.33334 ms",
                                                                 "32768 · 1.5 Hz · 682.6667 ms"}));
  EXPECT_EQ(peak_decay_options(), (std::vector<Choice>{{"0", "Hold"}, {"3", "3 dB/s"}, {"6", "6 dB/s"},
                                                       {"12", "12 dB/s"}, {"24", "24 dB/s"}}));
  EXPECT_EQ(texts(leq_options()), (std::vector<std::string>{"15 s", "30 s", "1 min", "5 min", "15 min", "60 min"}));
  // The value "0" means different things in the two lists: 1/24 octave for the SPL curve, and no
  // smoothing in the other.
  EXPECT_EQ(spl_smoothing_options().front(), Choice("0", "1/24 octave"));
  EXPECT_EQ(smoothing_options().front(), Choice("0", "Off"));
  EXPECT_EQ(smoothing_options()[1], Choice("12", "1/12 octave"));
}

// The typed number is what the user sees, offset included. The setter subtracts the offset first
// and only then applies the limits and the 10 dB gap.
TEST(SplCard, RangeIsStoredWithoutTheOffsetAndHeldApart) {
  struct Case {
    const char* what;
    float offset, top, bottom;
    bool set_top;
    double typed;
    float expected;
  };
  // With offset 10, a typed 105 is stored as 95. With offset 100, a typed 5 becomes -95, which is
  // too close to the bottom at -100, so the top is held at -90. The gap wins over the floor of
  // -200: under a top of -195 the bottom goes to -205.
  const Case cases[] = {
      {"top less the offset", 10, 90, -100, true, 105, 95},
      {"top from a shown bottom", 100, -20, -100, true, 5, -90},
      {"top at most 200", 100, -20, -100, true, 300, 200},
      {"top 10 dB above the bottom", 0, -20, -100, true, -95, -90},
      {"bottom at least -200", 0, -20, -100, false, -500, -200},
      {"bottom 10 dB below the top", 0, -20, -100, false, -15, -30},
      {"bottom below a low top", 0, -195, -250, false, -500, -205},
  };
  for (const auto& c : cases) {
    // Each case gets a new fixture, so no range or offset is left over from the case before.
    DisplayFixture f;
    f.cells.shared.engine.settings.write([&](EngineSettings& s) { s.spl_offset_db = c.offset; });
    f.cells.shared.prefs.write([&](Settings& p) {
      p.spl_range_top_db = c.top;
      p.spl_range_bottom_db = c.bottom;
    });
    if (c.set_top) {
      set_range_top(f.cells.shared, c.typed);
      EXPECT_EQ(f.prefs().spl_range_top_db, c.expected) << c.what;
    } else {
      set_range_bottom(f.cells.shared, c.typed);
      EXPECT_EQ(f.prefs().spl_range_bottom_db, c.expected) << c.what;
    }
  }
  DisplayFixture f;
  set_range_top(f.cells.shared, 0);
  // Loading reads the stored preferences back instead of the cell, so this shows that the setter
  // also wrote them out.
  EXPECT_EQ(Settings::load().spl_range_top_db, 0) << "saved at once";
}

// The offset is whatever lifts the present reading to 94 dB: for -30 dBFS it is 94 + 30 = 124. For
// -400 it would be 494, which is held to 200.
TEST(SplCard, CalibrationTakesTheLatestMeterLevelHeldTo200) {
  struct Case {
    std::optional<float> mic_db;
    std::uint64_t steps;
    float expected;
  };
  // A meter that has just started reports 0 dBFS before its first step: no level to take.
  const Case cases[] = {{-30, 3, 124}, {-400, 3, 200}, {std::nullopt, 0, 7}, {0, 0, 7}};
  for (const auto& c : cases) {
    DisplayFixture f;
    // Replaces the engine's frame source with a channel of the test's own. It starts with empty
    // frames, and calibration reads the newest ones sent.
    auto [tx, rx] = channel::latest(proto::Frames{});
    f.cells.shared.engine.frames_cell = std::make_shared<ui::link::FramesReceiver>(std::move(rx));
    // 7 is a marker: where there is no level to take, the offset must still be 7 afterwards.
    f.cells.shared.engine.settings.write([](EngineSettings& s) { s.spl_offset_db = 7; });
    proto::Frames frames;
    if (c.mic_db) {
      frames.meter.emplace();
      frames.meter->mic_db = *c.mic_db;
      // Running is set even when the step count is 0, so the count alone must decide whether a
      // level exists.
      frames.meter->running = true;
      frames.meter->frames = c.steps;
    }
    tx.send(frames);
    calibrate_to_94(f.cells.shared);
    EXPECT_EQ(f.s().spl_offset_db, c.expected);
  }
  DisplayFixture f;
  // NaN turns into 0, while a number that is too low is held at the limit of -200.
  set_spl_offset(f.cells.shared, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(f.s().spl_offset_db, 0);
  set_spl_offset(f.cells.shared, -1000);
  EXPECT_EQ(f.s().spl_offset_db, -200);
}

TEST(SplCard, ChoicesParseTheirValuesAndRefuseUnknownTexts) {
  DisplayFixture f;
  // The full option text is the value for this choice. The bare "A" after it is unknown and must
  // change nothing; the response below works the same way.
  choose_weighting(f.cells.shared, "A (ear, noise limits)");
  choose_weighting(f.cells.shared, "A");
  EXPECT_EQ(f.prefs().weighting, engine::tf::Weighting::A);
  choose_spl_response(f.cells.shared, "Slow (~1 s)");
  choose_spl_response(f.cells.shared, "Slow");
  EXPECT_EQ(f.s().spl_response, engine::wire::Response::Slow);
  // "0" is a real choice, Hold. The text "nan" does not keep it but falls back to 6 dB/s, and the
  // FFT size and both Leq lengths have fallbacks of their own: 8192, 60 s and 900 s.
  choose_peak_decay(f.cells.shared, "0");
  EXPECT_EQ(f.s().spl_peak_decay, 0);
  choose_peak_decay(f.cells.shared, "nan");
  EXPECT_EQ(f.s().spl_peak_decay, 6);
  choose_spl_fft(f.cells.shared, "x");
  EXPECT_EQ(f.s().spl_fft, 8192u);
  choose_leq_short(f.cells.shared, "");
  choose_leq_long(f.cells.shared, "");
  EXPECT_EQ(f.s().spl_leq_short_secs, 60u);
  EXPECT_EQ(f.s().spl_leq_long_secs, 900u);
  // 256 is one more than eight bits can hold and is no listed smoothing. It ends as 0, the 1/24
  // octave choice.
  choose_spl_smoothing(f.cells.shared, "256");
  EXPECT_EQ(f.prefs().spl_smoothing, 0);
}

TEST(PinnedCard, CyclesTextsFollowTheLiveFrameOrTheRateRule) {
  const std::vector<std::string> at48{"Off",           "4 · from 11.71875 Hz", "6 · from 17.578125 Hz",
                                      "8 · from 23.4375 Hz", "10 · from 29.296875 Hz", "16 · from 46.875 Hz",
                                      "24 · from 70.3125 Hz"};
  // Zeros mean that there is no live frame, so the frame length comes from the rate. The lowest
  // frequency is cycles × rate × 2 / frame: the texts at 48 kHz match a frame of 32768, as 4 ×
  // 48000 × 2 / 32768 = 11.71875.
  EXPECT_EQ(texts(cycles_options(0, 0, 48000)), at48);
  EXPECT_EQ(texts(cycles_options(0, 0, 96000)), at48);   // twice the rate, twice the frame
  EXPECT_EQ(texts(cycles_options(48000, 32768, 96000)), at48);  // the live view wins
  EXPECT_EQ(cycles_options(0, 0, 44100)[1].second, "4 · from 10.766602 Hz");
  // A live frame of 8192 is a quarter of that length, so the limit is four times as high: 46.875
  // Hz.
  EXPECT_EQ(cycles_options(48000, 8192, 48000)[1].second, "4 · from 46.875 Hz");
  EXPECT_EQ(cycles_options(0, 0, 48000)[1].first, "4");
}

TEST(PinnedCard, CyclesSnapToTheTableAndStayOffAtZeroOrBelow) {
  DisplayFixture f;
  // The table holds 4, 6, 8, 10, 16 and 24. Halfway between two entries the lower one wins: 7
  // gives 6, and 20 gives 16. A number past the end gives the last entry, and text that is no
  // positive number gives 0, which is Off.
  const std::pair<const char*, float> cases[] = {{"7", 6},  {"9", 8},   {"30", 24}, {"5", 4}, {"20", 16},
                                                 {"0", 0},  {"-3", 0},  {"", 0},    {"nan", 0}, {"16", 16}};
  for (const auto& [typed, stored] : cases) {
    // Starts from 8 each time, so a text that was merely ignored would leave 8 behind and be
    // noticed wherever another result is expected.
    choose_cycles(f.cells.shared, "8");
    choose_cycles(f.cells.shared, typed);
    EXPECT_EQ(f.s().cycles, stored) << typed;
  }
}

TEST(PinnedCard, NotConnectedOnlyTheWindowsOwnPreferencesChange) {
  DisplayFixture f;
  f.link(ls::Connecting{});
  // A copy, not a reference: s() refers to the live cell, and comparing that with itself would
  // prove nothing.
  const EngineSettings before = f.s();
  choose_cycles(f.cells.shared, "8");
  choose_spl_response(f.cells.shared, "Slow (~1 s)");
  set_spl_offset(f.cells.shared, 3);
  choose_smoothing(f.cells.shared, "6");
  toggle_reflections(f.cells.shared);
  choose_weighting(f.cells.shared, "C (near flat, peaks)");
  // Compares all the engine settings at once, so none of the three engine choices above may leave
  // a trace while the link is still connecting.
  EXPECT_EQ(f.s(), before);
  // The smoothing, the reflections switch and the weighting are the window's own and are saved
  // without an engine. One toggle turns the reflections off, so they start out shown.
  const Settings saved = Settings::load();
  EXPECT_EQ(saved.smoothing, 6);
  EXPECT_FALSE(saved.show_reflect);
  EXPECT_EQ(saved.weighting, engine::tf::Weighting::C);
}

}  // namespace
