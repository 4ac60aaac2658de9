// The EQ tab's plot handles on a real engine measuring the virtual room, in the main window
// under Xvfb: real pointer drags and wheel turns on the handles edit the strip being equalised,
// and a click on the Shaping card hands the handles to its shaping. The executable runs in a
// network namespace of its own, so the engine's fixed port is this test's. The screenshots
// show the handles over a measured trace in both themes.
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/design/source.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace c = proto::command;
namespace e = proto::edits;

const std::string HANDLES = "document.querySelectorAll('.tf-handle')";
const std::string TITLES = "Array.from(" + HANDLES + ", h => h.title).join('|')";
const std::string PREDICTED = "String(document.querySelector('.tf-plot').classList.contains('predicted'))";

class EqHandlesLive : public LiveWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(open_with_client());
  }

  std::pair<double, double> centre(const std::string& element) {
    const auto at = text("(() => { const r = (" + element +
                         ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].join(' '); })()");
    double x = -1, y = -1;
    std::sscanf(at.c_str(), "%lf %lf", &x, &y);
    return {x, y};
  }
  std::string handle(const std::string& selector, int n) {
    return "document.querySelectorAll('" + selector + "')[" + std::to_string(n) + "]";
  }
  // Presses on the element, moves the pointer to (x, y) with the button held until `done`
  // holds (the first moves may come before the plot knows where its layer is), and lets go.
  bool drag(const std::string& element, double x, double y, const std::function<bool()>& done) {
    const auto [hx, hy] = centre(element);
    if (hx < 0) return false;
    pointer_event(view(), GDK_MOTION_NOTIFY, hx, hy);
    pointer_event(view(), GDK_BUTTON_PRESS, hx, hy, 1, 0);
    const bool ok = run_until(
        [&] {
          pointer_event(view(), GDK_MOTION_NOTIFY, x, y, 1, GDK_BUTTON1_MASK);
          pause(50ms);
          return done();
        },
        20s);
    pointer_event(view(), GDK_BUTTON_RELEASE, x, y, 1, GDK_BUTTON1_MASK);
    return ok;
  }
  // The page x of `hz` on the handle layer (20 Hz to 20 kHz, logarithmic).
  double x_of(double hz) {
    const double left = number("document.querySelector('.tf-handles').getBoundingClientRect().left");
    const double width = number("document.querySelector('.tf-handles').getBoundingClientRect().width");
    return left + width * std::log(hz / 20) / std::log(1000.0);
  }
  // The number after `label` in a handle's hint.
  double in_title(const std::string& element, const std::string& label) {
    const std::string title = text("(" + element + ").title");
    const auto at = title.find(label);
    return at == std::string::npos ? NAN : std::stod(title.substr(at + label.size()));
  }
  static std::string button(const std::string& within, const std::string& label) {
    return "Array.from(document.querySelectorAll('" + within + " button')).find(b => b.innerText.trim() === '" +
           label + "')";
  }
  // A screenshot in the theme on screen, then one in the other, and the first theme back.
  void both_themes(const std::string& name) {
    pointer_event(view(), GDK_MOTION_NOTIFY, 5, 5);  // no hint under the pointer
    const std::string theme = "document.body.className.split(' ')[0]";
    const std::string first = text(theme), second = first == "dark" ? "light" : "dark";
    screenshot(name + "_" + first);
    key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(shows(theme, second));
    screenshot(name + "_" + second);
    key(GDK_KEY_v, GDK_CONTROL_MASK);
    ASSERT_TRUE(shows(theme, first));
  }

};

TEST_F(EqHandlesLive, ScreenshotEqTabHandlesDraggedAndWheeledOnBandsAndShaping) {
  auto strip = engine::design::Source::make("Main L");
  strip.bands[0].q = 10;
  send({c::Edit{e::AddSource{"Main L"}}, c::Edit{e::Source{strip}}, c::Start{}});
  ASSERT_TRUE(run_until([&] { return text("(document.getElementById('tf-mag') || {getAttribute: () => ''})"
                                          ".getAttribute('d')") != ""; },
                        30s))
      << "the room never ran";
  ASSERT_TRUE(store_as("Main L", 1));
  send({c::Stop{}});
  click(button(".tab-bar", "EQ"));

  // One handle per band, numbered from 1; the bands of a new strip are off.
  ASSERT_TRUE(shows("String(" + HANDLES + ".length)", "6")) << text(TITLES);
  EXPECT_EQ(text("Array.from(" + HANDLES + ", h => h.textContent).join(' ')"), "1 2 3 4 5 6");
  const std::string first = handle(".tf-handle", 0);
  EXPECT_EQ(text("(" + first + ").title"), "Band 1: 65.9 Hz +0.0 dB Q 10.0; drag to move, wheel for Q");
  EXPECT_EQ(text("String((" + first + ").classList.contains('off'))"), "true");

  // Dragged past the plot's top-left corner: 20 Hz and +12 dB, the band on, Predicted on.
  ASSERT_TRUE(drag(first, 2, 2, [&] { return in_title(first, ": ") == 20 && in_title(first, "Hz ") == 12; }))
      << text("(" + first + ").title");
  EXPECT_TRUE(shows("(" + first + ").title", "Band 1: 20 Hz +12.0 dB Q 10.0; drag to move, wheel for Q"));
  EXPECT_TRUE(shows("String((" + first + ").classList.contains('off'))", "false"));
  EXPECT_TRUE(shows(PREDICTED, "true"));

  // One wheel notch down over it: one line, Q times 1.02^-5.
  const auto [wx, wy] = centre(first);
  pointer_event(view(), GDK_MOTION_NOTIFY, wx, wy);
  pointer_event(view(), GDK_SCROLL, wx, wy);
  EXPECT_TRUE(shows("(" + first + ").title", "Band 1: 20 Hz +12.0 dB Q 9.1; drag to move, wheel for Q"))
      << text("(" + first + ").title");
  ASSERT_NO_FATAL_FAILURE(both_themes("eq_tab_band_handles"));

  // The Shaping card takes the handles: four gain spans and three knee lines (Galileo).
  click("Array.from(document.querySelectorAll('.kv-card')).find(c => c.querySelector('.name') && "
        "c.querySelector('.name').innerText === 'Shaping').querySelector('.name')");
  ASSERT_TRUE(shows("String(document.querySelectorAll('.tf-handle.line.h').length) + ' ' + "
                    "document.querySelectorAll('.tf-handle.line.v').length",
                    "4 3"))
      << text(TITLES);
  EXPECT_EQ(text("String(" + HANDLES + ".length)"), "7");
  const std::string shaping_titles = text(TITLES);
  EXPECT_EQ(shaping_titles,
            "Gain 1: +0.0 dB; drag up or down|Gain 2: +0.0 dB; drag up or down|Gain 3: +0.0 dB; drag up or down|"
            "Gain 4: +0.0 dB; drag up or down|Knee 1: 125 Hz; drag left or right|Knee 2: 500 Hz; drag left or right|"
            "Knee 3: 4000 Hz; drag left or right");

  // The wheel there changes nothing.
  const auto [gx, gy] = centre(handle(".tf-handle.line.h", 1));
  pointer_event(view(), GDK_MOTION_NOTIFY, gx, gy);
  const std::string wheels = "String(window.wheels || 0)";
  text("window.addEventListener('wheel', () => { window.wheels = (window.wheels || 0) + 1; }); ''");
  pointer_event(view(), GDK_SCROLL, gx, gy);
  ASSERT_TRUE(shows(wheels, "1"));
  pause(500ms);  // nothing may change
  EXPECT_EQ(text(TITLES), shaping_titles);

  // The first knee dragged past the second pushes the second up a third of an octave above it.
  const std::string knee1 = handle(".tf-handle.line.v", 0), knee2 = handle(".tf-handle.line.v", 1);
  ASSERT_TRUE(drag(knee1, x_of(1000), gy, [&] { return in_title(knee1, ": ") > 900; })) << text(TITLES);
  // The second knee follows once the window has taken the first's last move.
  double k1 = 0, k2 = 0;
  run_until(
      [&] {
        k1 = in_title(knee1, ": "), k2 = in_title(knee2, ": ");
        return std::abs(k2 - k1 * 1.259921) <= 1;
      },
      20s);
  EXPECT_NEAR(k1, 1000, 60) << text(TITLES);
  EXPECT_NEAR(k2, k1 * 1.259921, 1) << text(TITLES);

  // A gain span dragged down: that band's gain, held to the shaping's range.
  const std::string low = handle(".tf-handle.line.h", 0);
  const double top = number("document.querySelector('.tf-handles').getBoundingClientRect().top");
  const double height = number("document.querySelector('.tf-handles').getBoundingClientRect().height");
  const auto [lx, ly] = centre(low);
  ASSERT_TRUE(drag(low, lx, top + height * (20 + 6) / 40, [&] { return in_title(low, ": ") < -5; })) << text(TITLES);
  EXPECT_NEAR(in_title(low, ": "), -6, 0.6) << text(TITLES);
  (void)ly;
  ASSERT_NO_FATAL_FAILURE(both_themes("eq_tab_shaping_handles"));

  // Callisto: five gain spans and four knee lines.
  click(button(".kv-card .row", "Galileo"));
  ASSERT_TRUE(shows("String(document.querySelectorAll('.dropdown-global .dropdown-link').length)", "2"));
  click("document.querySelectorAll('.dropdown-global .dropdown-link')[1]");
  EXPECT_TRUE(shows("String(document.querySelectorAll('.tf-handle.line.h').length) + ' ' + "
                    "document.querySelectorAll('.tf-handle.line.v').length",
                    "5 4"))
      << text(TITLES);
  ASSERT_NO_FATAL_FAILURE(both_themes("eq_tab_callisto_handles"));
  // The widest values fit their fields in Callisto's five columns (shown, not entered).
  EXPECT_EQ(text("(() => { const f = document.querySelectorAll('.band.shaping.callisto:not(.head) input');"
                 " f[0].value = '-12.5'; f[1].value = '15874';"
                 " return [0, 1].map(i => f[i].scrollWidth <= f[i].clientWidth).join(' '); })()"),
            "true true");
}

}  // namespace
