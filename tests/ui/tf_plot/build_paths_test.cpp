// The transfer-function path builder: which updates, in which order, from which curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "src/engine/tf/points.hpp"
#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/curves.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "src/ui/tf_plot/path.hpp"
#include "tests/ui/tf_plot/fixtures.hpp"
#include "tests/ui/tf_plot/grid_curves.hpp"

namespace ui::tf_plot {
namespace {

using engine::tf::Arrival;
using engine::tf::Point;

const std::string& value(const Paths& p, const std::string& id, const std::string& attribute = "d") {
  for (const auto& u : p.updates)
    if (u.id == id && u.attribute == attribute) return u.value;
  static const std::string none = "<absent>";
  return none;
}

std::vector<std::string> ids(const Paths& p) {
  std::vector<std::string> out;
  for (const auto& u : p.updates) out.push_back(u.id + " " + u.attribute);
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

const std::vector<std::string> FIXED = {
    "tf-mag-dim d",   "tf-mag d",      "tf-phase-dim d", "tf-phase d", "tf-mag-reflect d",
    "tf-mag-clean d", "tf-comb d",     "tf-coh d",       "tf-ir d",    "tf-sum d",
    "tf-avg d",       "tf-eq-curve d", "tf-target d"};

std::vector<std::string> tail() {
  std::vector<std::string> out = {"tf-rta d", "tf-rta-peak d", "tf-plot data-rta"};
  for (int k = 0; k < 10; ++k) out.push_back("tf-fill-" + std::to_string(k) + " style");
  out.push_back("tf-plot data-pts");
  out.push_back("tf-plot data-ir");
  return out;
}

TEST(PlotBuildPaths, NothingToDraw) {
  const std::array<float, 10> fill{};
  PlotData in;
  in.fill = fill;
  const Paths p = build_paths(in);
  EXPECT_EQ(p.offset, 0);
  auto want = FIXED;
  for (auto& t : tail()) want.push_back(t);
  EXPECT_EQ(ids(p), want);
  for (const auto& u : p.updates) {
    if (u.id == "tf-coh" || u.id == "tf-ir")
      EXPECT_EQ(u.value, "M0 1000L1000 1000Z");
    else if (u.attribute == "style")
      EXPECT_EQ(u.value, "--fill: 0.00");
    else
      EXPECT_EQ(u.value, "") << u.id;
  }
}

TEST(PlotBuildPaths, StoredAndCrossoverEntriesInOrder) {
  auto frames = plot_test::frames();
  const Paths p = build_paths(frames[1].data);
  std::vector<std::string> want = {"tf-stored-mag-1 d", "tf-stored-phase-1 d", "tf-stored-mag-4 d",
                                   "tf-stored-phase-4 d"};
  for (auto& f : FIXED) want.push_back(f);
  want.push_back("tf-xover-10 d");
  want.push_back("tf-xover-11 d");
  for (auto& t : tail()) want.push_back(t);
  EXPECT_EQ(ids(p), want);
  EXPECT_EQ(p.updates.size(), 2 * 2 + 13 + 2 + 3 + 10 + 2);
  for (const auto& u : p.updates) EXPECT_EQ(u.value.find("nan"), std::string::npos) << u.id;
  // The accumulated curve is shown with its own gate of 0.01, smoothed.
  const auto ds = smooth(frames[1].shown.points, 3);
  EXPECT_EQ(value(p, "tf-mag-dim"),
            trace_path(ds, 0, [&](const Point& q) { return level_y(q.mag_db, p.offset); }));
  EXPECT_EQ(value(p, "tf-plot", "data-ir"), [&] {
    std::string s;
    for (float v : frames[1].shown.ir) s += (s.empty() ? "" : ",") + number(v);
    return s;
  }());
  EXPECT_NE(value(p, "tf-mag-clean"), "");
  EXPECT_NE(value(p, "tf-rta"), "");
}

TEST(PlotBuildPaths, EmptyAccumulatedCurveFallsBackToTheLiveOne) {
  auto live = plot_test::flat(-10, 0.5f);
  const std::vector<Point> none;
  PlotData in;
  in.current = Curve(live);
  in.accumulated = Curve(none);
  in.threshold = 0.6f;
  EXPECT_EQ(value(build_paths(in), "tf-mag"), "");  // the caller's gate, not 0.01
  in.threshold = 0.4f;
  EXPECT_NE(value(build_paths(in), "tf-mag"), "");
}

struct PlotReflecting : ::testing::Test {
  std::vector<Point> curve = plot_test::comb(1, 0.3f, -8);
  std::vector<Arrival> arrivals = {{-1, -20}, {0.5f, 0}, {1.5f, -10}};  // one before the strongest, one after
  PlotData in() {
    PlotData d;
    d.current = Curve(curve);
    d.threshold = 0.5f;
    d.arrivals = arrivals;
    return d;
  }
};

TEST_F(PlotReflecting, AmountMovesTheMagnitudeToTheCleanedCurve) {
  auto d = in();
  const Paths none = build_paths(d);
  EXPECT_EQ(value(none, "tf-mag"), value(none, "tf-mag-dim"));
  EXPECT_NE(value(none, "tf-mag-clean"), value(none, "tf-mag"));
  EXPECT_NE(value(none, "tf-mag-reflect"), "");
  d.reflect_amount = 1;
  d.fix_offset = true;
  d.offset = -8;
  const Paths full = build_paths(d);
  EXPECT_EQ(value(full, "tf-mag"), value(full, "tf-mag-clean"));
  EXPECT_EQ(full.offset, -8);
}

TEST_F(PlotReflecting, CombOnlyForArrivalsAfterTheStrongest) {
  auto d = in();
  for (std::size_t hovered : {0u, 1u, 7u}) {  // before, the strongest, out of range
    d.hovered = hovered;
    const Paths p = build_paths(d);
    EXPECT_EQ(value(p, "tf-comb"), "") << hovered;
    EXPECT_NE(value(p, "tf-mag-reflect"), "") << hovered;
    EXPECT_NE(value(p, "tf-mag-clean"), "") << hovered;
  }
  d.hovered = 2;
  const Paths p = build_paths(d);
  EXPECT_NE(value(p, "tf-comb"), "");
  EXPECT_EQ(value(p, "tf-mag-reflect"), "");
  EXPECT_EQ(value(p, "tf-mag-clean"), "");
  // Without any arrival after the strongest there is no cleaned layer.
  arrivals = {{0.5f, 0}, {0.2f, -3}};
  d = in();
  EXPECT_EQ(value(build_paths(d), "tf-mag-clean"), "");
}

TEST(PlotBuildPaths, OffsetFallbacks) {
  auto sum = plot_test::flat(-7, 0.5f);
  auto stored = plot_test::flat(-11, 0.5f);
  PlotData in;
  in.sum = Curve(sum);
  in.stored_curves = {{stored, 2, 0.4f}};
  EXPECT_FLOAT_EQ(build_paths(in).offset, -7);
  in.sum.reset();
  EXPECT_FLOAT_EQ(build_paths(in).offset, -11);
  in.stored_curves[0].threshold = 0.6f;  // nothing qualifies: the level is 0
  EXPECT_FLOAT_EQ(build_paths(in).offset, 0);
}

TEST(PlotBuildPaths, ReadoutEntries) {
  auto live = plot_test::flat(-10, 0.75f);
  live[5].mag_db = std::numeric_limits<float>::quiet_NaN();
  live[6].phase_deg = 45;
  live[7].phase_deg = 0.8160861f;
  live[8].phase_deg = -179.96f;
  auto other = plot_test::flat(-13, 0.75f);
  PlotData in;
  in.current = Curve(live);
  in.threshold = 0.5f;
  in.fix_offset = true;
  in.offset = -12;
  const auto entries = split(value(build_paths(in), "tf-plot", "data-pts"), ';');
  ASSERT_EQ(entries.size(), 240u);
  EXPECT_EQ(entries[5], "");
  EXPECT_EQ(entries[6], "2.0,45.0,0.75," + number(level_y(-10, -12)) + ",375,250,");
  EXPECT_EQ(split(entries[7], ',')[1], "0.8");  // phase in tenths of a degree, as the level
  EXPECT_EQ(split(entries[8], ',')[1], "-180.0");
  in.stored_curves = {{other, 1, 0.5f}};
  EXPECT_EQ(split(value(build_paths(in), "tf-plot", "data-pts"), ';')[6], "2.0,45.0,0.75,450,375,250,3.0");

  // Without a shown curve the loudest qualifying stored point stands in.
  auto loud = plot_test::flat(-4, 0.9f);
  loud[0].coherence = 0.1f;
  PlotData s;
  s.fix_offset = true;
  s.stored_curves = {{other, 1, 0.5f}, {loud, 2, 0.5f}};
  const auto from_stored = split(value(build_paths(s), "tf-plot", "data-pts"), ';');
  ASSERT_EQ(from_stored.size(), 240u);
  EXPECT_EQ(split(from_stored[0], ',')[0], "-13.0");
  EXPECT_EQ(split(from_stored[1], ',')[0], "-4.0");
  EXPECT_EQ(split(from_stored[1], ',')[6], "9.0");
}

// A sweep's first period: the live curve has no signal in most bins (H = 0, the floor of the
// magnitude scale) while a stored curve is drawn there. Where the live curve has nothing, the
// stored curve reads out; where it has a level, the live curve does, and a bin without signal
// takes no part in the spread, even with a gate every point meets.
TEST(PlotBuildPaths, StoredCurvesReadOutWhereTheLiveCurveHasNoSignal) {
  std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
  bins[10] = {{0.5f, 0.0f}, 0.9f};  // the one bin the sweep has reached: -6.0 dB
  const auto live = engine::tf::points_of(bins);
  const auto stored = plot_test::flat(-13, 0.75f);
  PlotData in;
  in.current = Curve(live);
  in.threshold = 0;
  in.fix_offset = true;
  const auto entries = [&] { return split(value(build_paths(in), "tf-plot", "data-pts"), ';'); };
  ASSERT_EQ(entries()[0], "") << "nothing is drawn there yet";
  in.stored_curves = {{stored, 1, 0.5f}};
  const auto read = entries();
  ASSERT_EQ(read.size(), 240u);
  EXPECT_EQ(read[0], "-13.0,0.0,0.75," + number(level_y(-13, 0)) + ",500,250,");
  EXPECT_EQ(read[239], read[0]);
  EXPECT_EQ(split(read[10], ',')[0], "-6.0");
  EXPECT_EQ(split(read[10], ',')[6], "7.0");
  in.stored_curves[0].threshold = 0.8f;  // the stored curve is not drawn there either
  EXPECT_EQ(entries()[0], "");
}

TEST(PlotBuildPaths, FillSharesAndShortLists) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> fill = {0.5f, nan, 1, 0.125f};
  auto target = plot_test::shelf(3);
  target.resize(100);
  PlotData in;
  in.fill = fill;
  in.target = Curve(target);
  const Paths p = build_paths(in);
  EXPECT_EQ(value(p, "tf-fill-0", "style"), "--fill: 0.50");
  EXPECT_EQ(value(p, "tf-fill-1", "style"), "--fill: 0.00");
  EXPECT_EQ(value(p, "tf-fill-3", "style"), "--fill: 0.12");
  EXPECT_EQ(value(p, "tf-fill-4", "style"), "<absent>");
  EXPECT_EQ(value(p, "tf-target").substr(0, 6), "M0 500");
}

TEST(PlotBuildPaths, SpectrumTopIsRaisedToTheLabelsTop) {
  auto spectrum = plot_test::flat(-50);
  PlotData in;
  in.spectrum = SpectrumCurve{spectrum, -4.5f};  // drawn from 0 dB at the top to -100 dB
  EXPECT_EQ(value(build_paths(in), "tf-plot", "data-rta").substr(0, 10), "-50.0,500;");
}

// Golden texts of the three fixture frames: one line per update, then the offset. Set
// KORVANE_UPDATE_GOLDEN=1 to write them anew after a deliberate change.
TEST(PlotBuildPaths, GoldenTexts) {
  for (auto& f : plot_test::frames()) {
    const Paths p = build_paths(f.data);
    std::string text;
    for (const auto& u : p.updates) text += u.id + "\t" + u.attribute + "\t" + u.value + "\n";
    text += "offset\t" + number(p.offset) + "\n";
    const std::string path = std::string(GOLDEN_DIR) + "/" + f.name + ".txt";
    if (std::getenv("KORVANE_UPDATE_GOLDEN")) std::ofstream(path) << text;
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(text, want.str()) << f.name;
  }
}

}  // namespace
}  // namespace ui::tf_plot
