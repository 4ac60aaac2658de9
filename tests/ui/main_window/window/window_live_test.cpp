// The live view on a real engine measuring the virtual room (5 ms, a +6 dB peak at 1 kHz),
// in the main window under Xvfb, driven by real keys and pointer motion. The executable runs
// in a network namespace of its own, so the engine's fixed port is this test's.
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "shared-ui/src/icons.hpp"
#include "tests/support/x_window.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

class MainWindowLive : public LiveWindow {
 protected:
  void adjust(engine::settings::EngineSettings& settings) override { meter_on_measurement_input(settings); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    // Some ambient noise in the room: the meter runs without the generator, and the sound-level
    // view would otherwise show a silent room.
    room_noise("-60");
  }
  std::string path_of(const char* id) {
    return text(std::string("(document.getElementById('") + id + "') || {getAttribute: () => '<none>'}).getAttribute('d')");
  }
  bool drawn(const char* id) {
    return run_until([&] { auto d = path_of(id); return d != "" && d != "<none>"; }, 20s);
  }
  // The magnitude panel's point at `hz`, mid height, in window coordinates.
  std::pair<double, double> mag_at(double hz) {
    const auto rect = text("(() => { const r = document.querySelector('.tf-panel.mag').getBoundingClientRect(); "
                           "return [r.left, r.top, r.width, r.height].join(' '); })()");
    double left = 0, top = 0, width = 0, height = 0;
    std::sscanf(rect.c_str(), "%lf %lf %lf %lf", &left, &top, &width, &height);
    // The page reads whole pixels: the nearest one, a little inside it.
    return {std::round(left + width * std::log(hz / 20) / std::log(1000.0)) + 0.25, top + height / 2};
  }
  std::string readout() { return text("document.querySelector('.tf-panel.mag .tf-readout').textContent"); }
  // The level of a magnitude read-out ("1.00 kHz  -6.1 dB ...").
  static double level_of(const std::string& r) {
    const auto at = r.find("  ");
    return at == std::string::npos ? NAN : std::stod(r.substr(at + 2));
  }
};

TEST_F(MainWindowLive, ScreenshotSpaceRunsTheRoomAndKeysSwitchTheViews) {
  ASSERT_NO_FATAL_FAILURE(open_connected_window());
  ASSERT_EQ(path_of("tf-mag"), "") << "no curve before a run";
  key(GDK_KEY_space);
  ASSERT_TRUE(drawn("tf-mag")) << "no live curve";
  EXPECT_TRUE(drawn("tf-phase"));
  EXPECT_TRUE(drawn("tf-coh"));
  EXPECT_TRUE(shows("String(/Mic -?[0-9.]+ dBFS/.test(document.querySelector('.kv-status .readout').textContent) "
                    "&& document.querySelector('.kv-status .readout').textContent.includes('Ref '))",
                    "true"));
  // The run button stops now; the actions of a run are enabled, Predicted is not.
  const std::string transport = "Array.from(document.querySelectorAll('.kv-transport button'), "
                                "b => [b.className.includes('toggled'), b.disabled, "
                                "b.querySelector('img').src.split('/').pop()].join(' ')).join('|')";
  const auto file = [](const shared_ui::Asset& icon) {
    const std::string url(icon.url());
    return url.substr(url.rfind('/') + 1);
  };
  using namespace shared_ui::icons;
  EXPECT_TRUE(shows(transport, "false false " + file(TIMECODE) + "|false false " + file(RESET) + "|false false " +
                                   file(CAPTURE) + "|true false " + file(STOP)))
      << text(transport);
  EXPECT_EQ(text("String(document.querySelector('.side.right button').disabled)"), "true");
  const auto first = path_of("tf-mag");
  EXPECT_TRUE(run_until([&] { return path_of("tf-mag") != first; }, 30s)) << "the curve stands still";

  // The room's peak under the pointer: 1 kHz stands 6 dB over 100 Hz.
  const auto [x100, y] = mag_at(100);
  pointer_event(view(), GDK_MOTION_NOTIFY, x100, y);
  ASSERT_TRUE(run_until([&] { return readout().find(" Hz  ") != std::string::npos; }, 30s)) << readout();
  const double at100 = level_of(readout());
  const auto [x1k, y1k] = mag_at(1000);
  pointer_event(view(), GDK_MOTION_NOTIFY, x1k, y1k);
  ASSERT_TRUE(run_until([&] { return readout().find(" kHz") != std::string::npos; }, 30s)) << readout();
  const std::string at1k = readout();
  EXPECT_TRUE(at1k.starts_with("0.99 kHz") || at1k.starts_with("1.00 kHz") || at1k.starts_with("1.01 kHz")) << at1k;
  EXPECT_NEAR(level_of(at1k) - at100, 6, 0.5) << at1k;
  EXPECT_EQ(text("document.querySelectorAll('.tf-panel:not(.ir) .tf-cursor.on').length"),
            text("document.querySelectorAll('.tf-panel:not(.ir) .tf-cursor').length"));
  EXPECT_EQ(text("document.querySelectorAll('.tf-panel.ir .tf-cursor.on').length"), "0");

  // Leaving the window turns every cursor, read-out and ball off.
  pointer_event(view(), GDK_LEAVE_NOTIFY, -10, y1k);  // WebKit takes the point as the pointer's last
  const std::string lit = "String(document.querySelectorAll('.tf-cursor.on, .tf-readout.on, .tf-ball.on').length)";
  EXPECT_TRUE(shows(lit, "0")) << text(lit);
  pause(200ms);  // new frames keep arriving: nothing comes back
  EXPECT_EQ(text(lit), "0");
  pointer_event(view(), GDK_MOTION_NOTIFY, x1k, y1k);
  ASSERT_TRUE(run_until([&] { return readout().find(" kHz") != std::string::npos; }, 30s)) << readout();

  // D searches the delay. With its dialog open, Space and S do nothing.
  const auto status = [&] { return text("document.querySelector('.kv-status .readout').textContent"); };
  const auto message = [&] { return text("document.querySelector('.kv-status .msg').textContent"); };
  // The engine's own status, which a tool's note may cover in the message.
  const auto engine_status = [&] { return text("document.querySelector('.kv-status .msg').title.split('\\n')[0]"); };
  const std::string found = "(document.querySelector('.kv-dialog .result') || {textContent: ''}).textContent";
  const std::string running = "String(Array.from(document.querySelectorAll('.kv-transport button')).pop().className.includes('toggled'))";
  const auto search = [&] {
    key(GDK_KEY_d);
    return run_until([&] { return text(found).starts_with("Found "); }, 20s);
  };
  ASSERT_TRUE(search()) << text(found);
  EXPECT_EQ(text("document.querySelector('.kv-dialog .alert-title').textContent"), "Find delay");
  const std::string bold = text("document.querySelector('.kv-dialog .result b').textContent");
  EXPECT_NEAR(std::stod(bold), 5.0, 0.04) << bold;
  EXPECT_TRUE(bold.ends_with(" ms")) << bold;
  EXPECT_NE(text(found).find(" (quality "), std::string::npos) << text(found);
  key(GDK_KEY_space);
  key(GDK_KEY_s);
  pause(300ms);  // nothing may stop or change
  EXPECT_EQ(text(running), "true") << "Space under the dialog stopped the run";
  EXPECT_EQ(text("String(!!document.querySelector('.tf-panel.mag'))"), "true") << "S under the dialog";
  screenshot("find_delay_dark");
  EXPECT_EQ(engine_status(), "Finding delay");
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows("String(!!document.querySelector('.kv-dialog'))", "false")) << "Escape kept the dialog";
  // Until a frame from after the cancel arrives, the window still holds the first search's
  // result; the next search must be judged on its own.
  ASSERT_TRUE(run_until([&] { return engine_status() != "Finding delay"; }, 20s)) << engine_status();
  key(GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("document.body.className.split(' ')[0]", "light"));
  ASSERT_TRUE(search()) << text(found);
  screenshot("find_delay_light");

  // Enter accepts: the room's 5 ms, 1.72 m at 20 °C.
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows("String(!!document.querySelector('.kv-dialog'))", "false")) << "the search never ended";
  key(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(shows("document.body.className.split(' ')[0]", "dark"));
  EXPECT_TRUE(run_until([&] { return status().find("Delay 0.00") == std::string::npos; }, 20s)) << status();
  float delay = 0, distance = 0;
  std::sscanf(status().c_str(), "Delay %f msDistance %f m", &delay, &distance);
  EXPECT_NEAR(delay, 5.0, 0.04) << status();
  EXPECT_NEAR(distance, 1.72, 0.02) << status();
  EXPECT_TRUE(std::regex_search(status(), std::regex("Mic -?[0-9]+ dBFSRef -?[0-9]+ dBFS$"))) << status();

  // Typing in a text field: S and Space stay in the field; 12 ms of latency comes off the delay.
  const std::string latency = "Array.from(document.querySelectorAll('.kv-card .row')).find(r => "
                              "r.querySelector('.label').innerText === 'Latency ms').querySelector('input')";
  text("(" + latency + ").scrollIntoView({block: 'center'})");
  text("(" + latency + ").focus(), (" + latency + ").select()");
  ASSERT_EQ(text("String(document.activeElement === " + latency + ")"), "true");
  // Keys from the X server, as a user types them (a synthetic GDK event carries no text).
  const std::string title = gtk_window_get_title(window());
  const auto type = [&](const char* keysym) { EXPECT_TRUE(test_support::press_key_in(title, keysym, 30s)) << keysym; };
  type("s");
  type("space");
  pause(300ms);  // nothing may stop or change
  EXPECT_EQ(text(running), "true") << "Space in a field stopped the run";
  EXPECT_EQ(text("String(!!document.querySelector('.tf-panel.mag'))"), "true") << "S in a field";
  text("(" + latency + ").select()");
  for (const char* k : {"BackSpace", "1", "2", "Return"}) type(k);
  ASSERT_TRUE(run_until([&] { return status().find(")Distance") != std::string::npos; }, 30s))
      << status() << " with the field at " << text("(" + latency + ").value");
  float net = 0;
  std::sscanf(status().c_str(), "Delay %f ms (%f)Distance %f m", &delay, &net, &distance);
  EXPECT_NEAR(net, -7.0, 0.04) << status();
  EXPECT_NE(status().find("Distance 0.00 m"), std::string::npos) << status();
  text("document.activeElement.blur()");
  text("for (let e = " + latency + "; e; e = e.parentElement) e.scrollTop = 0");
  pointer_event(view(), GDK_MOTION_NOTIFY, x1k, y1k);  // the focus change forgot the pointer

  // With Accumulate on, the coherence panel shows the accumulation's confidence, which starts
  // over with the new delay and fills in about twice the averaging time: the picture waits for
  // it (until the engine reports the new accumulation, the curves shown are the old delay's).
  const auto coherence_of = [](const std::string& r) {
    const auto at = r.find("coh ");
    return at == std::string::npos ? 0.0 : std::stod(r.substr(at + 4));
  };
  // Level and coherence from one read-out: the average may restart between two reads.
  std::string shown;
  ASSERT_TRUE(run_until([&] { return message().starts_with("Accumulating") && coherence_of(shown = readout()) > 0.9; },
                        30s))
      << message() << " / " << shown;
  EXPECT_NEAR(level_of(shown) - at100, 6, 0.5) << shown;
  screenshot("live_transfer_dark");

  key(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(shows("document.body.className.split(' ')[0]", "light"));
  screenshot("live_transfer_light");

  key(GDK_KEY_s);
  ASSERT_TRUE(shows("String(!!document.getElementById('tf-spectrogram'))", "true"));
  const auto tag = text("document.getElementById('tf-spectrogram').dataset.tag || ''");
  EXPECT_TRUE(run_until([&] { return text("document.getElementById('tf-spectrogram').dataset.tag || ''") != tag; }, 30s));
  EXPECT_TRUE(drawn("tf-rta"));
  screenshot("live_sound_level_light");
  key(GDK_KEY_v, GDK_CONTROL_MASK);
  EXPECT_TRUE(shows("document.body.className.split(' ')[0]", "dark"));
  screenshot("live_sound_level_dark");

  key(GDK_KEY_s);
  EXPECT_TRUE(shows("String(!!document.querySelector('.tf-panel.mag'))", "true"));
  // The view menu at a right-click on the plot flips a layer and its label.
  const auto [mx, my] = mag_at(300);
  pointer_event(view(), GDK_BUTTON_PRESS, mx, my, 3, 0);
  pointer_event(view(), GDK_BUTTON_RELEASE, mx, my, 3, 0);
  const std::string items =
      "Array.from(document.querySelectorAll('.context-menu-item'), i => i.textContent).join('|')";
  ASSERT_TRUE(shows(items, "\u2713 Impulse response|\u2713 Coherence|\u2713 Magnitude|\u2713 Phase|    Spectrum"))
      << text(items);
  ASSERT_TRUE(shows("String(!!document.querySelector('.tf-panel.rta'))", "false"));
  EXPECT_EQ(text("(() => { const r = document.querySelectorAll('.context-menu-item')[4].getBoundingClientRect(); "
                 "return [r.left + r.width / 2, r.top + r.height / 2].join(' '); })()")
                .empty(),
            false);
  text("document.querySelectorAll('.context-menu-item')[4].click()");
  EXPECT_TRUE(shows("String(!!document.querySelector('.tf-panel.rta'))", "true"));
  EXPECT_TRUE(run_until([&] { return engine::settings::Settings::load().show_rta; }, 30s));
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));

  key(GDK_KEY_i);
  EXPECT_TRUE(shows("String(!!document.querySelector('.tf-panel.ir'))", "false"));
  EXPECT_TRUE(run_until([&] { return !engine::settings::Settings::load().show_ir; }, 30s));
  key(GDK_KEY_q);
  EXPECT_TRUE(shows("String(!!document.querySelector('[data-pane=left]'))", "false"));
  key(GDK_KEY_q);
  EXPECT_TRUE(shows("String(!!document.querySelector('[data-pane=left]'))", "true"));
  key(GDK_KEY_e);
  EXPECT_TRUE(shows("String(!!document.querySelector('[data-pane=right]'))", "false"));
  key(GDK_KEY_e);
  EXPECT_TRUE(shows("String(!!document.querySelector('[data-pane=right]'))", "true"));
}

// No engine at the first render: the window starts one from its own executable, here this test
// program, which GTEST_FILTER makes run no test and end. The real engine comes later.
TEST_F(MainWindowLive, WithNoEngineTheStatusSaysItStartsThenShowsTheEngines) {
  ::setenv("GTEST_FILTER", "-*", 1);
  ASSERT_NO_FATAL_FAILURE(open_window());
  const std::string message = "document.querySelector('.kv-status .msg').textContent";
  EXPECT_TRUE(shows(message, "Starting the engine…")) << text(message);
  ASSERT_NO_FATAL_FAILURE(start_engine());
  ASSERT_TRUE(connected()) << "never connected";
  EXPECT_TRUE(run_until([&] { const auto m = text(message); return !m.empty() && m != "Starting the engine…"; },
                        20s))
      << text(message);
}

}  // namespace
