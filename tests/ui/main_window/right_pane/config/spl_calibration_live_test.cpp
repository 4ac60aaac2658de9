// The 94 dB calibration end to end: a real engine measuring the virtual room with its noise
// raised to a steady level, the main window under Xvfb, real keys and a real click on "94 dB".
// The executable runs in a network namespace of its own, so the engine's fixed port is its own.
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

class SplCalibrationLive : public LiveWindow {
 protected:
  void adjust(engine::settings::EngineSettings& settings) override { meter_on_measurement_input(settings); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    // The room's noise well above everything else, so the meter reads a steady level.
    room_noise("-30");
    ASSERT_NO_FATAL_FAILURE(open_connected_window());
  }
};

TEST_F(SplCalibrationLive, NinetyFourDbMakesTheZLevelReadNinetyFour) {
  press_key(window(), GDK_KEY_s, GdkModifierType(0));
  const std::string calibrate =
      "Array.from(document.querySelectorAll('.kv-card.wide button')).find(b => b.innerText.trim() === '94 dB')";
  ASSERT_TRUE(shows("String(!!(" + calibrate + "))", "true")) << "the SPL card";
  ASSERT_TRUE(shows("String(" + calibrate + ".disabled)", "false", 30s)) << "the meter never ran";
  const std::string z = "Array.from(document.querySelectorAll('.spl-card')).find(c => c.querySelector('.label')"
                        ".innerText === 'Z Slow')";
  EXPECT_EQ(text(z + ".querySelector('.unit').innerText"), "dBFS");

  // Clicked as soon as it can be: the level taken is a measured one, never the meter's 0 dBFS
  // before its first step.
  text("(" + calibrate + ").scrollIntoView({block: 'center'})");
  const std::string r = "(() => { const r = (" + calibrate + ").getBoundingClientRect(); return ";
  click_at(view(), number(r + "r.left + r.width / 2; })()"), number(r + "r.top + r.height / 2; })()"));

  ASSERT_TRUE(shows(z + ".querySelector('.unit').innerText", "dB SPL")) << "no offset came back";
  // The calibration takes the microphone's whole-band level; Z sums the band up to 20 kHz, which
  // leaves out the room's white noise above it (10·log10(20/24) = -0.8 dB at 48 kHz). A
  // calibrator's tone has nothing there.
  const auto level = [&] { return number("parseFloat(" + z + ".querySelector('.value').firstChild.textContent)"); };
  EXPECT_TRUE(run_until([&] { return std::abs(level() + 0.8 - 94) <= 0.5; }, 30s)) << level();
  // The level holds: a calibration from a steady source, not one passing value.
  for (int i = 0; i < 5; ++i) {
    run_until([] { return false; }, 1s);
    EXPECT_NEAR(level() + 0.8, 94, 0.5);
  }
}

}  // namespace
