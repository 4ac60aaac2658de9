// Spectrum paths, their read-out text and the octave fill strip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "src/ui/tf_plot/spectrum.hpp"
#include "tests/ui/tf_plot/grid_curves.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace ui::tf_plot {
namespace {

using engine::tf::Point;

TEST(PlotSpectrum, LevelsAgainstTopAndRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // At the top: 0; at top - range or below: 1000; above the top: 0; NaN breaks the line.
  const std::vector<Point> p = {{20, -10, 0, 1}, {200, -110, 0, 1}, {2000, -130, 0, 1}, {20000, 5, 0, 1}};
  const auto u = rta_paths(Spectrum{p, -10, 100}, std::nullopt);
  ASSERT_EQ(u.size(), 3u);
  const std::string x1 = number(freq_x(200)), x2 = number(freq_x(2000)), x3 = number(freq_x(20000));
  // The spectrum is filled: each run closes along the bottom edge, under its last and first points.
  EXPECT_EQ(u[0], (Update{"tf-rta", "d",
                          "M0 0L" + x1 + " 1000L" + x2 + " 1000L" + x3 + " 0L" + x3 + " 1000L0 1000Z"}));
  EXPECT_EQ(u[1], (Update{"tf-rta-peak", "d", ""}));
  EXPECT_EQ(u[2], (Update{"tf-plot", "data-rta", "-10.0,0;-110.0,1000;-130.0,1000;5.0,0"}));

  // Only a negative coherence or a level that is not a number breaks the line.
  const std::vector<Point> q = {{20, -10, 0, 0}, {200, nan, 0, 1}, {2000, -10, 0, -1}, {20000, -60, 0, 0}};
  const auto v = rta_paths(Spectrum{q, -10, 100}, q);
  EXPECT_EQ(v[0].value, "M0 0L0 1000L0 1000ZM" + x3 + " 500L" + x3 + " 1000L" + x3 + " 1000Z");
  EXPECT_EQ(v[1].value, "M0 0h2M" + x3 + " 500h2");  // the peak hold stays a line
  EXPECT_EQ(v[2].value, "-10.0,0;nan,nan;-10.0,0;-60.0,500");
}

TEST(PlotSpectrum, AbsentOrEmptySpectrum) {
  const auto grid = plot_test::flat(-20);
  for (const auto& u : rta_paths(std::nullopt, grid)) EXPECT_EQ(u.value, "") << u.id;
  for (const auto& u : rta_paths(Spectrum{{}, 0, 100}, std::nullopt)) EXPECT_EQ(u.value, "") << u.id;
  const auto full = rta_paths(Spectrum{grid, 0, 100}, std::nullopt);
  std::size_t entries = 1;
  for (char c : full[2].value) entries += c == ';';
  EXPECT_EQ(entries, 240u);
  EXPECT_EQ(full[2].value.substr(0, 10), "-20.0,200;");
}

TEST(PlotSpectrum, TopIsTheNextWholeTenDecibels) {
  const std::pair<float, float> cases[] = {{-3, 0},    {-10, -10}, {-10.5f, -10}, {0, 0},
                                           {0.1f, 10}, {47, 50},   {-95, -90}};
  for (auto [db, top] : cases) EXPECT_EQ(spectrum_top(db), top) << db;
}

TEST(PlotFillStrip, TenLabelledCells) {
  const char* labels[] = {"31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};
  for (std::size_t k = 0; k < FILL_CELLS; ++k) EXPECT_EQ(fill_label(k), labels[k]);
  vdom::TestHarness h(vdom::component(fill_strip));
  h.settle();
  std::string want = "<div class=\"tf-fill\">";
  for (std::size_t k = 0; k < FILL_CELLS; ++k)
    want += "<div class=\"tf-fill-cell\" id=\"tf-fill-" + std::to_string(k) + "\"><span>" + labels[k] +
            "</span></div>";
  EXPECT_EQ(h.html(), want + "</div>");
}

}  // namespace
}  // namespace ui::tf_plot
