// The main window as a sweep starts, its engine a fake one on the engine's port (the executable
// runs in a network namespace of its own), with a trace stored at the position: until the sweep
// has played through, the live curve has no signal anywhere, and the cursor reads out the stored
// curve drawn under it; the sweep's distortion products stand with its impulse response.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/points.hpp"
#include "src/proto/line.hpp"
#include "src/proto/state.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace shell_test;
using engine::wire::Snapshot;

constexpr float STORED_DB = -4;

// A sweep's live view before the sweep has played through: no bin has signal yet, so every
// point lies at the magnitude's floor, and there is no impulse response to show.
Snapshot first_period(float mic_db) {
  Snapshot s;
  s.points = engine::tf::points_of(std::vector<engine::tf::GridValue>(engine::tf::GRID_POINTS));
  s.ir_ms = 40;
  s.frame = 192000;
  s.sample_rate = 48000;
  s.mic_db = mic_db;
  s.ref_db = -18;
  s.gate = 0.5f;
  s.status = "Measuring";
  s.running = true;
  return s;
}

std::string frames_line(const Snapshot& s) {
  return *proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}});
}

class PlotReadoutWindow : public WindowPage {
 protected:
  void open() {
    proto::State state;
    state.run.running = true;
    state.run.status = "Measuring";
    state.project.sources = {"Main L"};
    state.project.traces = {main_window_test::grid_trace("Main L", "Position 1", 1, STORED_DB).wire()};
    state.project.position = "Position 1";
    engine.emplace(test_support::greeting(state), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s))
        << "never revealed";
    ASSERT_TRUE(
        shows("String(!!document.querySelector('.tf-panel.mag') && !!document.querySelector('.tf-panel.ir'))",
              "true"));
  }
  // Sends one live view and waits until the status bar reads its microphone level.
  void measure(const Snapshot& s) {
    engine->send(frames_line(s));
    const std::string level = fmt::format("Mic {} dBFS", s.mic_db);
    ASSERT_TRUE(
        shows("String(document.querySelector('.kv-status .readout').textContent.includes('" + level + "'))",
              "true"))
        << text("document.querySelector('.kv-status').textContent");
  }
  // The pointer to the middle of the panel `kind`.
  void hover(const std::string& kind) {
    const std::string box = "document.querySelector('.tf-panel." + kind + "').getBoundingClientRect()";
    pointer_event(view(), GDK_MOTION_NOTIFY, number("(r => r.left + r.width / 2)(" + box + ")"),
                  number("(r => r.top + r.height / 2)(" + box + ")"));
  }

  std::optional<test_support::FakeEngine> engine;
};

constexpr const char* MAG_READOUT =
    "document.querySelector('.tf-panel.mag .tf-readout.on')?.textContent ?? ''";
constexpr const char* HARMONICS =
    "document.querySelector('.tf-panel.ir .tf-harmonics')?.textContent ?? 'none'";

// Over the magnitude panel the stored curve reads out, at its own level, and not the live curve
// that has no level there yet; the ball sits on the stored curve.
TEST_F(PlotReadoutWindow, DuringASweepsFirstPeriodTheStoredCurveReadsOut) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(measure(first_period(-30)));
  hover("mag");
  const std::string level = fmt::format(" Hz  {:.1f} dB  ", STORED_DB);
  EXPECT_TRUE(run_until(
      [&] {
        const std::string shown = text(MAG_READOUT);
        return shown.find(level) != std::string::npos && shown.ends_with("°  coh 1.00");
      },
      60s))
      << text(MAG_READOUT);
  EXPECT_EQ(text("String(document.querySelector('.tf-panel.mag .tf-ball').classList.contains('on'))"),
            "true");
}

// The sweep's first analysis finds its distortion products before any bin is confident enough
// for an impulse response: no "H2 …" over the empty panel. With the impulse response they show.
TEST_F(PlotReadoutWindow, DistortionProductsShowWithTheirImpulseResponse) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::vector<std::pair<std::uint8_t, float>> products = {{2, -60.2f}, {3, -70.4f}, {4, -75}, {5, -80}};
  auto analysed = first_period(-24);
  analysed.harmonics = products;
  ASSERT_NO_FATAL_FAILURE(measure(analysed));
  EXPECT_EQ(text(HARMONICS), "none");

  auto heard = analysed;
  heard.mic_db = -20;
  heard.points.clear();
  for (float f : engine::tf::point_freq()) heard.points.push_back({f, -6, 0, 0.9f});
  heard.ir.assign(600, -40);
  heard.ir[30] = 0;
  heard.arrivals = {{0, 0}};
  ASSERT_NO_FATAL_FAILURE(measure(heard));
  EXPECT_TRUE(shows(HARMONICS, "H2 -60.2 dB H3 -70.4 dB H4 -75.0 dB H5 -80.0 dB")) << text(HARMONICS);
}

}  // namespace
