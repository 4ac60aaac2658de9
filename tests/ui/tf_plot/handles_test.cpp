// The plot handles on the test document: where each shape is drawn, and the drag, release and
// wheel reports, with the page's window messages sent by hand.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/tf_plot/handles.hpp"
#include "tests/ui/tf_plot/plot_harness.hpp"
#include "vdom/html.hpp"

namespace ui::tf_plot {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

struct Reports {
  std::vector<std::tuple<std::size_t, float, float>> drags;
  std::vector<std::pair<std::size_t, float>> wheels;
};

// Handles on a layer at (100, 50) of 400 x 200 page pixels; the page answers the scroll offset
// with `scroll` unless it is null.
struct Layer {
  Reports reports;
  plot_test::Rendered r;
  json scroll;
  std::size_t listener = 0;  // the window events hook's script

  explicit Layer(std::vector<Handle> handles, json scroll_reply = json::array({0, 0}))
      : r(vdom::component(plot_handles, PlotHandlesProps{std::move(handles),
                                                         [this](std::size_t i, float hz, float db) {
                                                           reports.drags.emplace_back(i, hz, db);
                                                         },
                                                         [this](std::size_t i, float step) {
                                                           reports.wheels.emplace_back(i, step);
                                                         }})),
        scroll(std::move(scroll_reply)) {
    r.h.page->on_eval = [this](std::size_t, vdom::TestPage::Script& s) {
      if (s.text.starts_with("vexa.send([window.scrollX") && !scroll.is_null()) s.to_native->send(scroll);
    };
    r.h.set_rect(*r.h.doc.find("class", "tf-handles"), vdom::Rect{100, 50, 400, 200});
  }
  vdom::ElementId handle(std::size_t i) const {
    std::vector<vdom::ElementId> found;
    for (vdom::ElementId id = 1; id < 1024; ++id)
      if (r.h.doc.exists(id) && r.h.doc.attribute(id, "class").value_or("").starts_with("tf-handle "))
        found.push_back(id);
    return found.at(i);
  }
  bool press(std::size_t i, int button = 0) { return r.h.fire(handle(i), "mousedown", {{"button", button}}); }
  void window(json message) {
    r.h.page->send(listener, std::move(message));
    r.h.settle();
  }
  void move(double x, double y) { window({{"type", "mousemove"}, {"pageX", x}, {"pageY", y}}); }
  void release() { window({{"type", "mouseup"}, {"button", 0}}); }
};

std::vector<Handle> three() {
  return {{100, 0, "1", "c1", "Band 1", {HandleShape::Point{}}},
          {1000, 6, "2", "c2", "Band 2", {HandleShape::Point{}}},
          {0, -3, "", "knee", "Low", {HandleShape::Horizontal{40, 200}}}};
}

TEST(PlotHandles, ShapesAreDrawnWhereTheirValuesLie) {
  Layer layer({{1000, 25, "A", "c1", "top", {HandleShape::Point{}}},
               {40000, -30, "", "c1", "bottom", {HandleShape::Point{}}},
               {0, 10, "", "knee", "band", {HandleShape::Horizontal{20, 632.4555f}}},
               {2000, NaN, "", "c3", "line", {HandleShape::Vertical{1, 2}}},
               {NaN, 0, "", "c4", "no place", {HandleShape::Point{}}},
               {1000, 0, "", "c5", "no band", {HandleShape::Horizontal{0, 100}}},
               {INF, 0, "", "c6", "no line", {HandleShape::Vertical{}}}});
  EXPECT_EQ(
      layer.r.h.html(),
      "<div class=\"tf-handles\">"
      "<div class=\"tf-handle c1 touch-drag no-hold-menu\" style=\"left: 56.632336%; top: 0%\" "
      "title=\"top\">A</div>"
      "<div class=\"tf-handle c1 touch-drag no-hold-menu\" style=\"left: 110.03434%; top: 100%\" "
      "title=\"bottom\"></div>"
      "<div class=\"tf-handle line h knee touch-drag no-hold-menu\" style=\"left: 0%; width: 50%; top: 25%\" "
      "title=\"band\"></div>"
      "<div class=\"tf-handle line v c3 touch-drag no-hold-menu\" style=\"left: 66.66667%; top: 0; height: "
      "100%\" title=\"line\"></div>"
      "</div>");
}

TEST(PlotHandles, ADragReportsThePointerClampedToTheLayerUntilTheRelease) {
  Layer layer(three(), json::array({5, 30}));
  // A primary press is taken: not passed on, the focused field blurred.
  EXPECT_TRUE(layer.press(1));
  ASSERT_GE(layer.r.h.page->scripts.size(), 3u);
  EXPECT_EQ(layer.r.h.page->scripts[1]->text, "if (document.activeElement) document.activeElement.blur();");

  // The layer is at (105, 80) on the page once scrolled by (5, 30).
  layer.move(305, 180);    // its middle
  layer.move(0, 0);        // above and left of it
  layer.move(9000, 9000);  // below and right of it
  layer.move(505, 280);    // its bottom right corner
  layer.window({{"type", "mousemove"}, {"pageX", "1"}, {"pageY", 2}});
  layer.window({{"type", 7}});
  layer.release();
  layer.move(305, 180);  // after the release
  ASSERT_EQ(layer.reports.drags.size(), 4u);
  const std::tuple<std::size_t, float, float> want[] = {
      {1, 632.4555f, 0}, {1, 20, 20}, {1, 20000, -20}, {1, 20000, -20}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(std::get<0>(layer.reports.drags[k]), std::get<0>(want[k]));
    EXPECT_NEAR(std::get<1>(layer.reports.drags[k]), std::get<1>(want[k]), std::get<1>(want[k]) * 1e-5) << k;
    EXPECT_NEAR(std::get<2>(layer.reports.drags[k]), std::get<2>(want[k]), 1e-5) << k;
  }

  // Other buttons start nothing and leave the event alone.
  EXPECT_FALSE(layer.press(0, 2));
  EXPECT_FALSE(layer.press(0, 1));
  layer.move(305, 180);
  EXPECT_EQ(layer.reports.drags.size(), 4u);
}

TEST(PlotHandles, TheScrollOffsetCountsAsZeroWhenThePageDoesNotGiveIt) {
  for (json reply : {json(nullptr), json::array({1}), json::array({"5", 30}), json::object()}) {
    Layer layer(three(), reply);
    layer.press(0);
    layer.r.h.advance(200ms);  // the wait for a missing answer ends
    layer.move(100, 250);      // the layer's bottom left corner, unscrolled
    ASSERT_EQ(layer.reports.drags.size(), 1u) << reply;
    EXPECT_NEAR(std::get<1>(layer.reports.drags[0]), 20, 1e-4) << reply;
    EXPECT_NEAR(std::get<2>(layer.reports.drags[0]), -20, 1e-5) << reply;
  }
}

TEST(PlotHandles, AReleaseBeforeTheLayersPlaceArrivesEndsTheDrag) {
  Layer layer(three(), nullptr);  // the scroll answer never comes
  layer.press(0);
  layer.release();
  layer.r.h.advance(250ms);
  layer.move(300, 150);
  EXPECT_TRUE(layer.reports.drags.empty());

  // A second press on another handle takes over the first one's drag.
  layer.scroll = json::array({0, 0});
  layer.press(0);
  layer.press(1);
  layer.move(300, 150);
  ASSERT_FALSE(layer.reports.drags.empty());
  for (const auto& d : layer.reports.drags) EXPECT_EQ(std::get<0>(d), 1u);
}

TEST(PlotHandles, TheWheelOverAPointReportsASteppedDeltaAndNeverScrolls) {
  Layer layer(three());
  struct Case {
    std::size_t handle;
    double delta;
    int mode;
  };
  for (const Case c : {Case{0, 3, 1}, Case{0, 3, 2}, Case{1, -2.5, 0}, Case{2, 3, 1}})
    EXPECT_TRUE(
        layer.r.h.fire(layer.handle(c.handle), "wheel", {{"deltaY", c.delta}, {"deltaMode", c.mode}}));
  // A notch counted by the page is one line, whatever distance the engine gives it.
  EXPECT_TRUE(layer.r.h.fire(layer.handle(1), "wheel", {{"deltaY", 86}, {"deltaMode", 0}, {"wheelDeltaY", -120}}));
  EXPECT_TRUE(layer.r.h.fire(layer.handle(0), "wheel", {{"deltaY", -43}, {"deltaMode", 0}, {"wheelDeltaY", 60}}));
  EXPECT_EQ(layer.reports.wheels,
            (std::vector<std::pair<std::size_t, float>>{{0, 60}, {0, 300}, {1, -2.5f}, {1, 20}, {0, -10}}));
}

}  // namespace
}  // namespace ui::tf_plot
