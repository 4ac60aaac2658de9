// The Measurement and Readout cards without a display: the values their handlers store or
// send, held to their ranges, the delay shown from a run, and the interface size that works
// without an engine.
#include <limits>

#include <gtest/gtest.h>

#include "src/ui/main_window/design/air_settings.hpp"
#include "src/ui/main_window/right_pane/config/measure_settings.hpp"
#include "src/ui/main_window/right_pane/config/measurement_card.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::EngineSettings;
using engine::settings::Settings;
using engine::settings::UiSize;

// Calls the handlers directly on the fixture's shared cells and reads back where each value went:
// into the engine settings, which `s()` peeks, or into a command the fixture has collected. The
// fixture starts out connected, and the last test links it again as connecting. Preferences take
// another path, through the `prefs` cell to a settings file, so XDG_CONFIG_HOME points at a
// temporary folder before a handler runs.
struct MeasureFixture : CellsFixture {
  test_support::TempFolder config{"measure-cards"};
  MeasureFixture() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    link(ls::Connected{7});
  }
  const EngineSettings& s() { return cells.shared.engine.settings.peek(); }
};

TEST(MeasurementCards, StepperValuesAreHeldToTheirRanges) {
  MeasureFixture f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    void (*set)(const SharedCells&, double);
    float EngineSettings::*field;
    double typed;
    float stored;
  };
  // The rows share one fixture, so their order counts: NaN for the latency follows 12.5, and the 0
  // expected after it shows that NaN is stored as 0 there, not skipped.
  const Case cases[] = {
      {set_latency, &EngineSettings::latency_ms, -5, 0},
      {set_latency, &EngineSettings::latency_ms, 12.5, 12.5},
      {set_latency, &EngineSettings::latency_ms, nan, 0},
      {set_air_temperature, &EngineSettings::temperature_c, 60, 50},
      {set_air_temperature, &EngineSettings::temperature_c, -40, -30},
      {set_air_humidity, &EngineSettings::humidity_pct, 103, 100},
      {set_bass, &EngineSettings::bass_db, 25, 20},
      {set_bass, &EngineSettings::bass_db, -1, 0},
  };
  for (const auto& c : cases) {
    c.set(f.cells.shared, c.typed);
    EXPECT_EQ(f.s().*c.field, c.stored) << c.typed;
  }
  set_bass(f.cells.shared, nan);
  EXPECT_EQ(f.s().bass_db, 0) << "a NaN changes nothing";
}

TEST(MeasurementCards, DropDownsFallBackAndTheDelayIsSentHeld) {
  MeasureFixture f;
  choose_averaging(f.cells.shared, "2.5");
  EXPECT_EQ(f.s().average_secs, 2.5f);
  choose_averaging(f.cells.shared, "x");
  EXPECT_EQ(f.s().average_secs, 3.0f);
  choose_gate(f.cells.shared, "");
  EXPECT_EQ(f.s().coherence_threshold, 0.7f);
  choose_target(f.cells.shared, "Flat");
  EXPECT_EQ(f.s().target, engine::eqfit::Curve::Flat);
  choose_target(f.cells.shared, "Live PA");
  EXPECT_EQ(f.s().target, engine::eqfit::Curve::LivePa);
  choose_target(f.cells.shared, "Off");
  EXPECT_EQ(f.s().target, std::nullopt);
  // Drops what the choices above may have queued, so that each pass below finds one command, its
  // own.
  f.taken();

  // 600 is sent as 500 and -2 as 0, while 12.3 is in range and only narrowed to float.
  for (const auto& [typed, sent] : {std::pair{600.0, 500.0f}, {-2.0, 0.0f}, {12.3, 12.3f}}) {
    set_delay(f.cells.shared, typed);
    const auto commands = f.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], proto::Command(proto::command::SetDelay{sent})) << typed;
  }
  EXPECT_EQ(f.s().delay_ms, 0) << "the engine's echo changes the field";
}

TEST(MeasurementCards, DelayShownFollowsARunningMeasurement) {
  engine::wire::Snapshot live;
  live.delay_samples = 480;
  live.sample_rate = 48000;
  EXPECT_EQ(shown_delay_ms(live, 3), 3) << "not running: the setting";
  live.running = true;
  // 480 samples at 48000 a second are 0.01 s, so 10 ms replaces the setting's 3.
  EXPECT_EQ(shown_delay_ms(live, 3), 10);
  // With no rate to divide by, a running measurement shows 0, not the setting.
  live.sample_rate = 0;
  EXPECT_EQ(shown_delay_ms(live, 3), 0);
}

TEST(MeasurementCards, NotConnectedOnlyTheUiSizeChangesAndANewSizeResetsThePanes) {
  MeasureFixture f;
  f.link(ls::Connecting{});
  // A copy, since `s()` returns a reference to the cell's own value, which would be compared with
  // itself.
  const EngineSettings before = f.s();
  choose_averaging(f.cells.shared, "5");
  set_accumulate(f.cells.shared, false);
  toggle_find_on_start(f.cells.shared);
  toggle_stop_on_capture(f.cells.shared);
  choose_target(f.cells.shared, "Flat");
  set_latency(f.cells.shared, 4);
  set_delay(f.cells.shared, 4);
  EXPECT_EQ(f.s(), before);
  EXPECT_TRUE(f.taken().empty());

  // Small is set beforehand so that the next call changes no size, and the widths are non-zero so
  // that Tiny's reset to 0 can be seen.
  f.cells.shared.prefs.write([](Settings& p) {
    p.ui_size = UiSize::Small;
    p.left_width = 300;
    p.right_width = 320;
  });
  set_ui_size(f.cells.shared, UiSize::Small);
  EXPECT_EQ(Settings::load().right_width, 320) << "the same size keeps the widths, and saves";
  set_ui_size(f.cells.shared, UiSize::Tiny);
  const Settings saved = Settings::load();
  EXPECT_EQ(saved.ui_size, UiSize::Tiny);
  EXPECT_EQ(saved.left_width, 0);
  EXPECT_EQ(saved.right_width, 0);
}

}  // namespace
