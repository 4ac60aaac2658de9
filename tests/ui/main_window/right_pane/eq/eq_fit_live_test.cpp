// The Fit on a real engine measuring the virtual room, in the main window under Xvfb: "Main L"
// captured at two positions, a real click on Fit takes the room's +6 dB peak at 1 kHz down,
// Predicted comes on, and without a ticked seat there is nothing to fit. The executable runs in
// a network namespace of its own, so the engine's fixed port is this test's.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

const std::string NOTE = "(document.querySelector('.kv-status .tool') || {innerText: ''}).innerText";
const std::string BANDS =
    "Array.from(document.querySelectorAll('[data-pane=right] .band:not(.head)'), "
    "r => Array.from(r.querySelectorAll('input'), i => i.value).join(' ') + ' ' + r.className).join('|')";
const std::string SEATS = "[data-pane=left] .trace:not(.avg)";

class EqFitLive : public LiveWindow {
 protected:
  // Against the flat curve, what Fit takes out is the room's own peak; the delay found at the
  // start keeps the top octaves coherent.
  void adjust(engine::settings::EngineSettings& settings) override {
    settings.target = engine::eqfit::Curve::Flat;
    settings.find_on_start = true;
  }
  void open(bool dark) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    ASSERT_NO_FATAL_FAILURE(open_with_client());
  }
  static std::string button(const std::string& within, const std::string& label) {
    return "Array.from(document.querySelectorAll('" + within + " button')).find(b => b.innerText.trim() === '" + label +
           "')";
  }
  // "Main L" measured at Position 1 and Position 2, then the EQ tab.
  void measure_two_seats() {
    namespace c = proto::command;
    send({c::Edit{proto::edits::AddSource{"Main L"}}, c::Start{}});
    ASSERT_TRUE(run_until(
        [&] { return text("(document.getElementById('tf-mag') || {getAttribute: () => ''}).getAttribute('d')") != ""; },
        30s))
        << "the room never ran";
    // A steady curve to capture: the delay found and set, and the view a capture takes (the
    // accumulation when it runs) confident at as many points as a quiet machine has after a few
    // seconds. The room drops input while the analysis is held back: on a loaded machine that
    // takes longer.
    ASSERT_TRUE(run_until(
        [&] {
          const auto live = live_transfer();
          if (!live || live->delay_samples == 0) return false;
          const auto& view = live->accumulating ? live->accumulated : live->points;
          const auto confident =
              std::ranges::count_if(view, [&](const engine::tf::Point& p) { return p.coherence >= live->gate; });
          return confident >= 150;
        },
        60s))
        << "the measurement never settled";
    ASSERT_TRUE(store_as("Main L", 1));
    send({c::Edit{proto::edits::Position{"Position 2"}}});
    ASSERT_TRUE(store_as("Main L", 2));
    send({c::Stop{}});
    click(button(".tab-bar", "EQ"));
    ASSERT_TRUE(shows("document.querySelectorAll('" + SEATS + "').length", "2"));
  }
  // A real click on Fit; the note it leaves.
  std::string fit() {
    const std::string fit_button = button("[data-pane=right] .kv-card", "Fit");
    if (!shows("String(!!" + fit_button + ")", "true")) return "<no Fit button>";
    const std::string before = text(NOTE);
    click(fit_button);
    run_until([&] { return text(NOTE) != before; }, 20s);
    return text(NOTE);
  }
  void screenshot(const std::string& name) {
    pointer_event(view(), GDK_MOTION_NOTIFY, 640, 790);  // no hint or read-out under the pointer
    WindowPage::screenshot(name);
  }

  void fit_both_seats(bool dark) {
    ASSERT_NO_FATAL_FAILURE(open(dark));
    ASSERT_NO_FATAL_FAILURE(measure_two_seats());
    const std::string note = fit();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(note, m, std::regex(R"(EQ fit for Main L: (-?\d+\.\d) dB rms down to (-?\d+\.\d) dB)")))
        << note;
    EXPECT_LT(std::stod(m[2]), std::stod(m[1]));
    ASSERT_TRUE(shows("String(document.querySelector('.tf-plot').classList.contains('predicted'))", "true"));
    // Hz, dB and Q of each band as the EQ card shows them.
    bool peak_taken = false;
    const std::string rows = text(BANDS);
    std::stringstream all(rows);
    for (std::string row; std::getline(all, row, '|');) {
      double hz = 0, db = 0;
      if (std::sscanf(row.c_str(), "%lf %lf", &hz, &db) == 2 && std::fabs(hz - 1000) <= 100 && std::fabs(db + 6) <= 1 &&
          row.ends_with(" band"))
        peak_taken = true;
    }
    EXPECT_TRUE(peak_taken) << rows;
    // The seats' average through the strip is drawn.
    EXPECT_TRUE(shows("String((document.getElementById('tf-sum') || {getAttribute: () => ''}).getAttribute('d') !== '')",
                      "true"));
    screenshot(dark ? "eq_tab_fit_dark" : "eq_tab_fit_light");
  }

};

TEST_F(EqFitLive, ScreenshotEqTabFitLight) {
  ASSERT_NO_FATAL_FAILURE(fit_both_seats(false));
  // Both seats unticked: nothing of Main L is left to fit.
  const std::string ticks =
      "Array.from(document.querySelectorAll('" + SEATS + "'), r => r.querySelectorAll('button')[1].className.includes('toggled')).join()";
  ASSERT_EQ(text(ticks), "true,true");
  for (int n = 0; n < 2; ++n)
    click("document.querySelectorAll('" + SEATS + "')[" + std::to_string(n) + "].querySelectorAll('button')[1]");
  ASSERT_TRUE(shows(ticks, "false,false")) << text(ticks);
  EXPECT_EQ(fit(), "No trace of Main L to fit");
}

TEST_F(EqFitLive, ScreenshotEqTabFitDark) { fit_both_seats(true); }

}  // namespace
