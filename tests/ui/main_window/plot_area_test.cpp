// The plot area without a display: its arrival markers mark the hovered arrival in the
// window's cells, which the frames loop reads.
#include <gtest/gtest.h>

#include "src/ui/main_window/layout/live_values.hpp"
#include "src/ui/main_window/layout/plot_area.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace ui::main_window;

// Plot_of_cells takes no arguments, so the test hands it its cells through this pointer, which
// must be set before the first render dereferences it.
const Cells* shown_cells = nullptr;
vdom::Node plot_of_cells() { return plot_area(*shown_cells, live_values(*shown_cells), {}); }

TEST(PlotArea, HoveringAnArrivalMarksItUntilThePointerLeaves) {
  const Cells cells = fresh_cells(ui::link::Engine(), engine::settings::Settings{});
  engine::wire::Snapshot live;
  live.arrivals = {{0, 0}, {1.5f, -6}, {4, -12}};
  live.sample_rate = 48000;
  live.running = true;
  cells.live.set(live);
  shown_cells = &cells;
  vdom::TestHarness h{vdom::component(plot_of_cells)};
  h.settle();
  std::vector<vdom::ElementId> markers;
  // Ids are probed in ascending order up to 4095, so the markers are collected in id order; an
  // element with a higher id would be missed.
  for (vdom::ElementId id = 1; id < 4096; ++id)
    if (h.doc.exists(id) && h.doc.attribute(id, "class") == std::optional<std::string>("tf-arrival"))
      markers.push_back(id);
  // Stops the test here unless there is one marker per arrival, since markers[2] is indexed below.
  ASSERT_EQ(markers.size(), 3u) << h.html();

  h.fire(markers[2], "mouseenter", {}, false);
  // Arrivals count from zero: the third marker gives 2, for {4, -12}.
  EXPECT_EQ(cells.hovered_arrival.peek(), std::optional<std::uint64_t>(2));
  h.fire(markers[2], "mouseleave", {}, false);
  EXPECT_EQ(cells.hovered_arrival.peek(), std::nullopt);
}

}  // namespace
