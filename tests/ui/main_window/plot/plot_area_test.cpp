// The plot area without a display: its arrival markers mark the hovered arrival in the
// window's cells, which the frames loop reads.
#include <gtest/gtest.h>

#include "shell/desktop_context.hpp"
#include "src/ui/main_window/plot/live_values.hpp"
#include "src/ui/main_window/plot/plot_area.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace ui::main_window;

// The component is a plain function without captures, so it reaches a test's cells through this
// pointer. Each test sets it before building its harness, and declares the cells first so that
// they outlive the harness.
const Cells* shown_cells = nullptr;
vdom::Node plot_of_cells() {
  return plot_area(
      shown_cells->shared, shown_cells->view, shown_cells->design, shown_cells->tools, shown_cells->panes,
      live_values(shown_cells->shared, shown_cells->view, shown_cells->design),
      project_values(shown_cells->shared, shown_cells->design, shown_cells->tools, shown_cells->panes), {});
}

TEST(PlotArea, HoveringAnArrivalMarksItUntilThePointerLeaves) {
  const Cells cells = fresh_cells(ui::link::Engine(), engine::settings::Settings{});
  engine::wire::Snapshot live;
  live.arrivals = {{0, 0}, {1.5f, -6}, {4, -12}};
  live.sample_rate = 48000;
  live.running = true;
  cells.view.live.set(live);
  shown_cells = &cells;
  vdom::TestHarness h{vdom::component(plot_of_cells)};
  h.settle();
  std::vector<vdom::ElementId> markers;
  // Ids are walked upwards, so the markers are collected in id order; one with an id of 4096 or
  // more would be missed and fail the count below.
  for (vdom::ElementId id = 1; id < 4096; ++id)
    if (h.doc.exists(id) && h.doc.attribute(id, "class") == std::optional<std::string>("tf-arrival"))
      markers.push_back(id);
  // Stops the test here on a wrong count, before markers[2] is indexed.
  ASSERT_EQ(markers.size(), 3u) << h.html();

  h.fire(markers[2], "mouseenter", {}, false);
  // The cell holds the arrival's zero-based index in live.arrivals: 2 is the one at {4, -12}.
  EXPECT_EQ(cells.view.hovered_arrival.peek(), std::optional<std::uint64_t>(2));
  h.fire(markers[2], "mouseleave", {}, false);
  EXPECT_EQ(cells.view.hovered_arrival.peek(), std::nullopt);
}

TEST(PlotArea, TheSeatsDisagreementIsShadedOnTheEqTabOfTheFittedSourceOnly) {
  ui::link::Engine engine;
  engine.sources.set({"Main L", "Main R"});
  const Cells cells = fresh_cells(engine, engine::settings::Settings{});
  cells.tools.fit_disagreement.set({"Main L", {{200, 400}, {2000, 3000}}});
  shown_cells = &cells;
  vdom::TestHarness h{vdom::component(plot_of_cells)};
  // On the EQ tab the plot carries handles, which listen to the window as in the real one.
  h.runtime.provide_root_context(std::make_shared<vexa_desktop::desktop_context::DesktopService>());
  // Settles first so that cells set since the last call are rendered, then counts each occurrence
  // of the class name in the HTML.
  const auto shades = [&] {
    h.settle();
    std::size_t n = 0;
    for (std::size_t at = h.html().find("tf-shade"); at != std::string::npos; at = h.html().find("tf-shade", at + 1)) ++n;
    return n;
  };
  // Taken with the disagreement already set, so the cases hold only if fresh cells show none of
  // its bands.
  const std::size_t bare = shades();  // the windowing shade, when there is one
  struct Case {
    std::uint64_t tab;
    const char* source;
    std::size_t added;
  };
  // Only the first case meets both conditions and gains two shades, one per band. The cells carry
  // over, so the second also checks that the shades go away again.
  for (const Case& c : {Case{2, "Main L", 2}, Case{0, "Main L", 0}, Case{1, "Main L", 0}, Case{2, "Main R", 0}}) {
    cells.panes.right_tab.set(c.tab);
    cells.design.design_source.set(c.source);
    EXPECT_EQ(shades(), bare + c.added) << c.tab << " " << c.source;
  }
}

}  // namespace
