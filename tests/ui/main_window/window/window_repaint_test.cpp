// The main window measuring, its engine a fake one on the engine's port (the executable runs in
// a network namespace of its own), watched through what the X server reports drawn into it: a
// frame that changes only the status bar's level read-out repaints that bar, not the plot above;
// a frame that also moves the curve under the pointer leaves the panels it changes nothing in.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/proto/line.hpp"
#include "src/proto/state.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/support/x_damage.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using test_support::DrawnRect;

// One frame of a running transfer measurement: the magnitude curve moved along by `shift`, the
// phase, coherence and impulse response the same every time, the microphone at `mic_db`.
std::string frames_line(std::uint64_t n, float mic_db, float shift = 0) {
  engine::wire::Snapshot s;
  for (float f : engine::tf::point_freq())
    s.points.push_back({f, -6 + 3 * std::sin(f / 300 + shift), std::fmod(0.05f * f, 360.0f) - 180, 0.9f});
  s.ir.assign(600, -40.0f);
  s.ir_ms = 80;
  s.frame = 16384;
  s.sample_rate = 48000;
  s.delay_samples = 96;
  s.frames = n;
  s.mic_db = mic_db;
  s.ref_db = -18;
  s.status = "Measuring";
  s.running = true;
  return *proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}});
}

bool overlap(const DrawnRect& a, const DrawnRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string shown(const DrawnRect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

class WindowRepaint : public WindowPage {
 protected:
  void open() {
    proto::State state;
    state.run.running = true;
    state.run.status = "Measuring";
    engine.emplace(test_support::greeting(state), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    // Low enough for the status bar to stand on the screen (the window keeps its least width).
    const int shown_height = int(number("innerHeight"));
    gtk_window_resize(window(), 1000, 700);
    ASSERT_TRUE(shows("String(innerHeight < " + std::to_string(shown_height) + ")", "true"));
    ASSERT_TRUE(shows("String(!!document.querySelector('.tf-panel.mag'))", "true"));
  }

  // The boxes `selector` finds, in the window's own coordinates.
  std::vector<DrawnRect> boxes(const std::string& selector) {
    int dx = 0, dy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view()), GTK_WIDGET(window()), 0, 0, &dx, &dy);
    const auto list = nlohmann::json::parse(
        text("JSON.stringify(Array.from(document.querySelectorAll('" + selector +
             "'), e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); }))"));
    std::vector<DrawnRect> out;
    for (const auto& b : list) out.push_back({b[0].get<int>() + dx, b[1].get<int>() + dy, b[2].get<int>(), b[3].get<int>()});
    return out;
  }

  // Sends frames with these microphone levels, a frame period apart, the curve moving by
  // `shift` from one to the next, and waits until the status bar reads the last.
  void measure(const std::vector<float>& levels, float shift = 0) {
    for (float db : levels) {
      ++sent;
      engine->send(frames_line(sent, db, shift * float(sent)));
      pause(33ms);  // the engine's frame period
    }
    const std::string last = fmt::format("Mic {} dBFS", levels.back());
    ASSERT_TRUE(shows("String(document.querySelector('.kv-status .readout').textContent.includes('" + last + "'))", "true"))
        << text("document.querySelector('.kv-status').textContent");
  }

  // What X reports drawn into the window while `measure` sends these frames; none when the
  // recorder could not start or the frames never showed (the failure is then recorded).
  std::optional<std::vector<DrawnRect>> drawn_while(const std::vector<float>& levels, float shift = 0) {
    std::string error;
    auto recorder = test_support::DamageRecorder::start(
        gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window()))), &error);
    EXPECT_TRUE(recorder) << error;
    if (!recorder) return std::nullopt;
    measure(levels, shift);
    if (HasFatalFailure()) return std::nullopt;
    EXPECT_TRUE(settled(view(), false));
    pause(300ms);  // a repaint that does not belong may come late: watched for a while longer
    return recorder->take();
  }

  std::optional<test_support::FakeEngine> engine;
  std::uint64_t sent = 0;
};

// The drawn rectangles that overlap any of `boxes`, as text.
std::vector<std::string> overlapping(const std::vector<DrawnRect>& drawn, const std::vector<DrawnRect>& boxes) {
  std::vector<std::string> out;
  for (const auto& r : drawn)
    if (std::ranges::any_of(boxes, [&](const DrawnRect& box) { return overlap(r, box); })) out.push_back(shown(r));
  return out;
}

// The repaints `run` finds where none belongs, as a failure's text; empty when there are none.
// A machine loaded by the whole suite has, rarely, repainted the whole plot once on its own,
// where the faults these tests catch repaint it in every run: repaints in a first run are looked
// for in a second, which decides.
template <class Run>
std::string misplaced_twice(Run run, const char* where) {
  const std::optional<std::vector<std::string>> first = run();
  if (!first || first->empty()) return "";
  const std::optional<std::vector<std::string>> second = run();
  if (!second || second->empty()) return "";
  return fmt::format("in two runs, {} and {} repaints reach {}, the first {}", first->size(), second->size(), where,
                     first->front());
}

TEST_F(WindowRepaint, ALevelChangeRepaintsTheStatusBarNotThePlot) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(measure({-24, -24, -24}));
  // No read-out under a pointer: only the level changes from here on.
  text("document.dispatchEvent(new MouseEvent('mouseout')), 1");
  ASSERT_TRUE(shows("document.querySelectorAll('.tf-readout.on').length", "0"));
  ASSERT_TRUE(settled(view(), false));

  const auto status = boxes(".kv-status");
  const auto panels = boxes(".tf-panel");
  ASSERT_EQ(status.size(), 1u);
  GdkRectangle screen;
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window()));
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(own), own), &screen);
  ASSERT_LE(status[0].y + status[0].height, screen.height) << "the status bar is off the screen";
  ASSERT_FALSE(panels.empty());
  const std::string fault = misplaced_twice(
      [&]() -> std::optional<std::vector<std::string>> {
        const auto drawn = drawn_while({-23, -24, -23, -24, -23, -24, -23});
        if (!drawn) return std::nullopt;
        EXPECT_FALSE(overlapping(*drawn, status).empty()) << "the new level was never drawn";
        return overlapping(*drawn, panels);
      },
      "a plot panel");
  EXPECT_EQ(fault, "");
}

// With the pointer resting on the coherence panel its read-out follows the moving curve, and a
// new level stands in the status bar every frame; the impulse response, which changes in no
// frame, is never drawn again. Drawing the bar's new level laid out the main column, and
// whenever that fell into one update with the read-out's own layout, the whole plot was repainted,
// in every run of 30 frames and often in a third of them.
TEST_F(WindowRepaint, ALiveReadOutAndLevelRepaintNoPanelTheyDoNotChange) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(measure({-24, -24, -24}));
  const auto coherence = nlohmann::json::parse(
      text("JSON.stringify((r => [r.left + r.width / 2, r.top + r.height / 2])(document.querySelector('.tf-panel.coh').getBoundingClientRect()))"));
  pointer_event(view(), GDK_MOTION_NOTIFY, coherence[0].get<double>(), coherence[1].get<double>());
  ASSERT_TRUE(shows("String(document.querySelector('.tf-panel.coh .tf-readout').classList.contains('on'))", "true"));
  ASSERT_TRUE(settled(view(), false));

  std::vector<float> levels;
  for (int i = 0; i < 30; ++i) levels.push_back(i % 2 ? -23.0f : -24.0f);
  const auto coh = boxes(".tf-panel.coh");
  const auto ir = boxes(".tf-panel.ir");
  ASSERT_EQ(coh.size(), 1u);
  ASSERT_EQ(ir.size(), 1u);
  const std::string fault = misplaced_twice(
      [&]() -> std::optional<std::vector<std::string>> {
        const auto drawn = drawn_while(levels, 0.05f);
        if (!drawn) return std::nullopt;
        EXPECT_FALSE(overlapping(*drawn, coh).empty()) << "the read-out was never drawn";
        return overlapping(*drawn, ir);
      },
      "the impulse response");
  EXPECT_EQ(fault, "");
}

}  // namespace
