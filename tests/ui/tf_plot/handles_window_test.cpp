// Plot handles in a real window (WebKitGTK under Xvfb), driven by pointer events as GTK gets them
// from the X server: a drag carried past the plot's edges, the wheel, another button, and the
// same after the page's web content died and came back.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "shared-ui/src/events/window_events.hpp"
#include "shell/desktop_context.hpp"
#include "src/ui/tf_plot/tf_plot.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/document.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using nlohmann::json;
using ui::tf_plot::Handle;
using ui::tf_plot::HandleShape;

// The magnitude panel at (50, 40), 400 x 200 pixels; every other part of the plot out of the way.
constexpr const char* STYLE =
    "body { margin: 0 } .tf-panel { display: none } .tf-panel.mag { display: block; position: absolute;"
    " left: 50px; top: 40px; width: 400px; height: 200px } .tf-panel.mag > * { display: none }"
    " .tf-panel.mag > .tf-handles { display: block; position: absolute; inset: 0 }"
    " .tf-handle { position: absolute; width: 20px; height: 20px; margin: -10px 0 0 -10px; background: red }";

struct Seen {
  std::vector<std::tuple<std::size_t, float, float>> drags;
  std::vector<std::pair<std::size_t, float>> wheels;
  std::vector<json> window;  // every window message, through a hook of the test's own
  std::uint32_t generation = 0;
  std::optional<vdom::Signal<bool>> plot_shown;
};
Seen seen;

vdom::Node plot() {
  // Every new page needs the style again.
  auto& styled = vdom::use_hook<std::optional<std::uint32_t>>([] { return std::nullopt; });
  seen.generation = vexa_desktop::desktop_context::use_page_generation();
  if (styled != seen.generation) {
    styled = seen.generation;
    vdom::document()->create_head_element("style", {}, STYLE);
  }
  shared_ui::events::use_window_events([](const json& m) { seen.window.push_back(m); });
  ui::tf_plot::TfPlotProps p;
  p.show_mag = true;
  p.handles = {{100, 0, "0", "c0", "", {HandleShape::Point{}}},
               {1000, 10, "1", "c1", "", {HandleShape::Point{}}}};
  p.on_drag = vdom::use_callback<void(std::size_t, float, float)>(
      [](std::size_t i, float hz, float db) { seen.drags.emplace_back(i, hz, db); });
  p.on_wheel = vdom::use_callback<void(std::size_t, float)>(
      [](std::size_t i, float step) { seen.wheels.emplace_back(i, step); });
  auto shown = vdom::use_signal(true);
  seen.plot_shown = shown;
  return vdom::el("div", {}, {shown() ? vdom::component(ui::tf_plot::tf_plot, p) : vdom::placeholder()});
}

// The centre of handle i in the view.
std::pair<double, double> handle_centre(WebKitWebView* view, int i) {
  auto text = page_text(
      view,
      "(() => { const r = document.querySelectorAll('.tf-handle')[" + std::to_string(i) +
          "].getBoundingClientRect(); return (r.left + r.width / 2) + ' ' + (r.top + r.height / 2); })()");
  double x = -1, y = -1;
  if (text) std::sscanf(text->c_str(), "%lf %lf", &x, &y);
  return {x, y};
}

bool saw(const char* type, std::size_t from = 0) {
  for (std::size_t k = from; k < seen.window.size(); ++k)
    if (seen.window[k].value("type", "") == type) return true;
  return false;
}

// Drags handle 1 past the top left and then the bottom right of the window and lets go; every
// report must be for handle 1 and the last ones at the panel's corners.
void drag_past_the_edges(WebKitWebView* view) {
  seen.drags.clear();
  auto [hx, hy] = handle_centre(view, 1);
  ASSERT_GT(hx, 0);
  pointer_event(view, GDK_MOTION_NOTIFY, hx, hy);
  pointer_event(view, GDK_BUTTON_PRESS, hx, hy, 1, 0);
  // Moves before the layer's place is known report nothing; keep moving until they do.
  ASSERT_TRUE(run_until(
      [&] {
        pointer_event(view, GDK_MOTION_NOTIFY, 2, 2, 1, GDK_BUTTON1_MASK);
        return !seen.drags.empty();
      },
      30s));
  EXPECT_EQ(seen.drags.back(), (std::tuple<std::size_t, float, float>{1, 20, 20}));
  pointer_event(view, GDK_MOTION_NOTIFY, 590, 390, 1, GDK_BUTTON1_MASK);
  ASSERT_TRUE(run_until([&] { return std::get<2>(seen.drags.back()) == -20; }, 30s));
  const auto [index, hz, db] = seen.drags.back();
  EXPECT_EQ(index, 1u);
  EXPECT_NEAR(hz, 20000, 0.1);
  EXPECT_EQ(db, -20);
  for (const auto& d : seen.drags) EXPECT_EQ(std::get<0>(d), 1u);

  const std::size_t before = seen.window.size();
  pointer_event(view, GDK_BUTTON_RELEASE, 590, 390, 1, GDK_BUTTON1_MASK);
  pointer_event(view, GDK_MOTION_NOTIFY, 250, 140);
  pointer_event(view, GDK_MOTION_NOTIFY, 260, 150);
  ASSERT_TRUE(run_until([&] { return saw("mouseup", before) && saw("mousemove", before); }, 30s));
  const std::size_t reports = seen.drags.size();
  // A key after the moves: once its message is in, so are theirs.
  const std::size_t keys = seen.window.size();
  press_key(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), GDK_KEY_a, GdkModifierType(0));
  ASSERT_TRUE(run_until([&] { return saw("keyup", keys); }, 30s));
  EXPECT_EQ(seen.drags.size(), reports) << "a report after the release";
}

}  // namespace

TEST(PlotHandlesWindow, RealDragsWheelAndButtonsBeforeAndAfterThePageDies) {
  seen = Seen{};
  WindowTestEnvironment environment;
  if (auto failure = environment.start_gtk()) FAIL() << *failure;
  vexa_desktop::config::Config config;
  config.window.title = "Handles";
  config.window.inner_size = {600, 400};
  auto shell = open_shell(config, vdom::component(plot));
  ASSERT_TRUE(shell);
  WebKitWebView* view = shell->window().web_view();
  ASSERT_TRUE(run_until(
      [&] {
        return handle_centre(view, 1).first > 0 &&
               page_text(view, "document.querySelector('.tf-handle').offsetWidth") == "20";
      },
      120s))
      << "the handles never showed";

  drag_past_the_edges(view);

  // One notch down over point handle 0: one line of 20 pixels, though WebKit gives the notch
  // a scroll distance of its own.
  auto [wx, wy] = handle_centre(view, 0);
  pointer_event(view, GDK_MOTION_NOTIFY, wx, wy);
  pointer_event(view, GDK_SCROLL, wx, wy);
  ASSERT_TRUE(run_until([&] { return !seen.wheels.empty(); }, 30s));
  EXPECT_EQ(seen.wheels, (std::vector<std::pair<std::size_t, float>>{{0, 20}}));
  EXPECT_EQ(page_text(view, "String(window.scrollY)"), "0");

  // The right button starts no drag.
  seen.drags.clear();
  auto [hx, hy] = handle_centre(view, 1);
  pointer_event(view, GDK_MOTION_NOTIFY, hx, hy);
  pointer_event(view, GDK_BUTTON_PRESS, hx, hy, 3, 0);
  pointer_event(view, GDK_MOTION_NOTIFY, 2, 2, 3, GDK_BUTTON3_MASK);
  pointer_event(view, GDK_BUTTON_RELEASE, 2, 2, 3, GDK_BUTTON3_MASK);
  const std::size_t keys = seen.window.size();
  press_key(shell->window().window(), GDK_KEY_b, GdkModifierType(0));
  ASSERT_TRUE(run_until([&] { return saw("keyup", keys); }, 30s));
  EXPECT_TRUE(seen.drags.empty());

  // The page dies and comes back: window messages come from the new page.
  webkit_web_view_terminate_web_process(view);
  ASSERT_TRUE(run_until([] { return seen.generation == 1; }, 120s)) << "the page was not recovered";
  ASSERT_TRUE(run_until(
      [&] { return page_text(view, "document.querySelector('.tf-handle').offsetWidth") == "20"; }, 60s));
  drag_past_the_edges(view);
  EXPECT_EQ(page_text(view, "String(window._seekRafUsers)"), "2")
      << "each hook installs once on the new page";

  // The plot goes: its hook's listeners leave the page, the test's own stay. The removal
  // script and the edit batch that takes the handles out reach the page by different routes.
  seen.plot_shown->set(false);
  EXPECT_TRUE(run_until([&] { return page_text(view, "String(window._seekRafUsers)") == "1"; }, 30s));
  EXPECT_TRUE(run_until(
      [&] { return page_text(view, "String(document.querySelectorAll('.tf-handle').length)") == "0"; }, 30s));
}
