// The plot path builder per redraw (typical and heavy frames) and the label lanes of many
// overlapping arrivals.
#include <benchmark/benchmark.h>

#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/curves.hpp"
#include "tests/ui/tf_plot/fixtures.hpp"

namespace {

using namespace ui::tf_plot;

// A frame of `stored` stored traces, `arrivals` arrivals (the direct sound first) and
// `xovers` crossover curves, over a live measurement with its spectrum.
plot_test::Frame frame(std::size_t stored, std::size_t arrivals, std::size_t xovers) {
  plot_test::Frame f;
  f.shown = plot_test::view("live", {.delay_ms = 2.0f, .ripple = 0.2f});
  for (std::size_t i = 0; i < stored; ++i)
    f.stored.push_back(plot_test::view("stored", {.delay_ms = 1.0f + 0.1f * i, .ripple = 0.1f}));
  f.arrivals = plot_test::with_reflections({{0, 0}}, arrivals - 1);
  for (std::size_t i = 0; i < xovers; ++i) f.xovers.push_back(plot_test::shelf(-3.0f * i));
  f.eq = plot_test::shelf(-2);
  f.target = plot_test::shelf(1);
  f.data.current = Curve(f.shown.points);
  f.data.threshold = f.shown.gate;
  f.data.smoothing = 3;
  f.data.reflect_amount = 0.5f;
  f.data.spectrum = SpectrumCurve{f.shown.points, -3};
  plot_test::link(f);
  return f;
}

void BM_BuildPathsTypical(benchmark::State& state) {
  const auto f = frame(4, 3, 0);
  for (auto _ : state) benchmark::DoNotOptimize(build_paths(f.data));
}
BENCHMARK(BM_BuildPathsTypical)->Unit(benchmark::kMillisecond);

void BM_BuildPathsHeavy(benchmark::State& state) {
  auto f = frame(16, 10, 4);
  f.data.hovered = 4;
  for (auto _ : state) benchmark::DoNotOptimize(build_paths(f.data));
}
BENCHMARK(BM_BuildPathsHeavy)->Unit(benchmark::kMillisecond);

void BM_LaneOverlapping(benchmark::State& state) {
  std::vector<engine::tf::Arrival> a;
  for (int i = 0; i < 64; ++i) a.push_back({1.0f + 0.01f * i, -1.0f * i});
  for (auto _ : state) benchmark::DoNotOptimize(lane(a, 63, 40));
}
BENCHMARK(BM_LaneOverlapping)->Unit(benchmark::kMicrosecond);

}  // namespace
