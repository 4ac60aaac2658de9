// Numbers, mappings and the three path shapes of the plots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "src/ui/tf_plot/path.hpp"

namespace ui::tf_plot {
namespace {

using engine::tf::Point;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(PlotNumber, ShortestFormWithoutExponent) {
  // Text is compared exactly. A third of 1000 needs eight digits to be told from the neighbouring
  // floats, while 0.1 needs one. The smallest and largest cases, 1e-5 and 2.5e7, are where a
  // general float format could switch to an exponent.
  const std::pair<float, const char*> cases[] = {
      {1000.0f, "1000"}, {1000.0f / 3, "333.33334"}, {0.0f, "0"},          {0.1f, "0.1"},
      {-12.5f, "-12.5"}, {1e-5f, "0.00001"},         {2.5e7f, "25000000"}, {666.6667f, "666.6667"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(number(v), text) << v;
}

TEST(PlotMapping, EdgesOfTheDrawingSpace) {
  // Exact, not near: the path tests below expect a path from 20 Hz to begin with the text "M0".
  EXPECT_EQ(freq_x(20), 0);
  EXPECT_NEAR(freq_x(20000), 1000, 1e-3);
  EXPECT_GT(freq_x(40000), 1000);  // not clamped
  // Each row is level, offset, y. The offset is subtracted first, then 40 dB span the 1000 units
  // at 25 per dB with 0 dB in the middle: 10 dB gives 500 - 250 = 250, and -10 dB with offset -10
  // gives 500. Levels past either edge are held there.
  const std::tuple<float, float, float> levels[] = {
      {20, 0, 0}, {-20, 0, 1000}, {0, 0, 500}, {30, 0, 0}, {-INF, 0, 1000}, {-10, -10, 500}, {10, 0, 250},
  };
  for (auto [db, offset, y] : levels) EXPECT_FLOAT_EQ(level_y(db, offset), y) << db << " " << offset;
  // NaN has to come through the clamp, or a missing level would look like one at an edge.
  EXPECT_TRUE(std::isnan(level_y(NaN, 0)));
  EXPECT_FLOAT_EQ(phase_y(180), 0);
  EXPECT_FLOAT_EQ(phase_y(-180), 1000);
  EXPECT_FLOAT_EQ(phase_y(0), 500);
  EXPECT_FLOAT_EQ(coherence_y(1), 0);
  EXPECT_FLOAT_EQ(coherence_y(-0.5f), 1000);
  // The second argument is the level at the top edge and the third the range in dB below it.
  EXPECT_FLOAT_EQ(spectrum_y(-10, -10, 100), 0);
  EXPECT_FLOAT_EQ(spectrum_y(-110, -10, 100), 1000);
  EXPECT_FLOAT_EQ(spectrum_y(0, -10, 100), 0);
  // The time axis starts 2 ms before zero, so a span of 40 ms covers 42 ms.
  EXPECT_FLOAT_EQ(ir_x(0, 40), 2.0f / 42 * 1000);
  EXPECT_FLOAT_EQ(ir_x(40, 40), 1000);
  // 60 dB fill the height, so -20 dB lies a third of the way down and -90 dB is held at the
  // bottom.
  EXPECT_FLOAT_EQ(ir_y(-20), 1000.0f / 3);
  EXPECT_FLOAT_EQ(ir_y(-90), 1000);
}

TEST(PlotMapping, ImpulseSpanBelowOneMillisecondIsHeldThere) {
  // With the span held at 1 ms the axis covers 3 ms, and 1 ms falls on its right edge: (1 + 2) / 3
  // * 1000.
  for (float span : {0.0f, -5.0f, 0.5f, NaN}) EXPECT_FLOAT_EQ(ir_x(1, span), 1000) << span;
}

// Points at 20 Hz, 200 Hz, 2 kHz and 20 kHz: x 0, 333.33334, 666.6667, 1000 (or close).
std::vector<Point> four(std::vector<float> levels, std::vector<float> coh = {1, 1, 1, 1}) {
  const float f[] = {20, 200, 2000, 20000};
  std::vector<Point> p;
  // Takes at most four levels, and a coherence for each of them.
  for (std::size_t i = 0; i < levels.size(); ++i) p.push_back({f[i], levels[i], 0, coh[i]});
  return p;
}

std::string rel(const std::vector<Point>& p, float gate) {
  return trace_path(p, gate, [](const Point& q) { return relative_y(q.mag_db); });
}

TEST(PlotPath, TracePathRunsAndGaps) {
  const float x1 = freq_x(200), x2 = freq_x(2000), x3 = freq_x(20000);
  auto xs = [](float x) { return number(x); };
  struct Case {
    std::vector<float> levels, coh;
    float gate;
    std::string want;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 1, 1, 1}, 0.5f, "M0 500L" + xs(x1) + " 500L" + xs(x2) + " 500L" + xs(x3) + " 500"},
      // A lone point between gated-out neighbours gets a two-unit stroke.
      {{0, 10, 0, 0}, {0, 1, 0.2f, 0.2f}, 0.5f, "M" + xs(x1) + " 250h2"},
      // A lone point at the very end too; a NaN coherence is not below the gate.
      {{0, 0, 0, 0}, {1, 1, 0, NaN}, 0.5f, "M0 500L" + xs(x1) + " 500M" + xs(x3) + " 500h2"},
      // A level that is not a number breaks the run; minus infinity sits at the bottom edge.
      {{0, NaN, -INF, 0}, {1, 1, 1, 1}, 0, "M0 500h2M" + xs(x2) + " 1000L" + xs(x3) + " 500"},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rel(four(c.levels, c.coh), c.gate), c.want);
}

TEST(PlotPath, NonFiniteFrequencyIsNeverWritten) {
  // Only the 20 Hz point has a place on a logarithmic axis, so it is left as a lone point.
  std::vector<Point> p = {{0, 0, 0, 1}, {-5, 0, 0, 1}, {NaN, 0, 0, 1}, {20, 0, 0, 1}, {INF, 0, 0, 1}};
  EXPECT_EQ(rel(p, 0), "M0 500h2");
  EXPECT_EQ(area_path(p.size(),
                      [&](std::size_t i) {
                        return std::pair{freq_x(p[i].freq), 0.0f};
                      }),
            "M0 1000L0 0L1000 1000Z");
}

TEST(PlotPath, PhaseWrapStartsANewRun) {
  auto phases = [](std::vector<float> deg) {
    std::vector<Point> p;
    const float f[] = {20, 200, 2000, 20000};
    for (std::size_t i = 0; i < deg.size(); ++i) p.push_back({f[i], 0, deg[i], 1});
    // Gate 0 and coherence 1 leave the phase jump as the only thing that can break a run.
    return phase_path(p, 0);
  };
  const std::string x1 = number(freq_x(200)), x2 = number(freq_x(2000));
  // +179 to -179 degrees: a jump of nearly the whole height.
  auto y = [](float deg) { return number(phase_y(deg)); };
  EXPECT_EQ(phases({179, -179}), "M0 " + y(179) + "h2M" + x1 + " " + y(-179) + "h2");
  // A jump of exactly 500 units (180 degrees) continues the run.
  EXPECT_EQ(phases({90, -90}), "M0 250L" + x1 + " 750");
  // From 0 to 170 degrees is 472 units and stays joined; from 170 to -170 is 944 and breaks.
  EXPECT_EQ(phases({0, 0, 170, -170}), "M0 500L" + x1 + " 500L" + x2 + " " + y(170) + "M" +
                                           number(freq_x(20000)) + " " + y(-170) + "h2");
}

TEST(PlotPath, AreaPathClosesToTheBottomEdge) {
  EXPECT_EQ(area_path(0, [](std::size_t) { return std::pair{0.0f, 0.0f}; }), "M0 1000L1000 1000Z");
  // A NaN point is skipped without breaking the outline, which runs straight from the first point
  // to the third.
  const float ys[] = {0, NaN, 250};
  EXPECT_EQ(area_path(3,
                      [&](std::size_t i) {
                        return std::pair{500.0f * i, ys[i]};
                      }),
            "M0 1000L0 0L1000 250L1000 1000Z");
}

}  // namespace
}  // namespace ui::tf_plot
