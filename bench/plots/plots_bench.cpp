// The plot path builder per redraw (typical and heavy frames), the label lanes of many
// overlapping arrivals, the first render of a full transfer-function plot, and the main thread's
// work for one pointer move while a handle is dragged. Beside the path builder, its peer: the
// standard library writing as many coordinate pairs as its paths hold (std::to_chars, one
// decimal each), which does nothing else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "shell/desktop_context.hpp"
#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/curves.hpp"
#include "src/ui/tf_plot/tf_plot.hpp"
#include "tests/ui/tf_plot/fixtures.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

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

// Microseconds for std::to_chars to write the coordinate pairs of `paths` ("M" and "L" points of every "d") as
// text, the fastest of three runs of 200.
double text_floor_us(const Updates& paths) {
  std::size_t pairs = 0;
  for (const auto& u : paths)
    if (u.attribute == "d") pairs += std::size_t(std::count_if(u.value.begin(), u.value.end(), [](char c) { return c == 'M' || c == 'L'; }));
  std::string out(pairs * 16, ' ');
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < 200; ++n) {
      char* at = out.data();
      char* const end = out.data() + out.size();
      for (std::size_t i = 0; i < pairs; ++i) {
        *at++ = 'L';
        at = std::to_chars(at, end, 0.37f * float(i % 1000), std::chars_format::fixed, 1).ptr;
        *at++ = ' ';
        at = std::to_chars(at, end, 123.4f + 0.01f * float(i % 997), std::chars_format::fixed, 1).ptr;
      }
      benchmark::DoNotOptimize(at);
    }
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 200);
  }
  return best;
}

void BM_BuildPathsTypical(benchmark::State& state) {
  const auto f = frame(4, 3, 0);
  for (auto _ : state) benchmark::DoNotOptimize(build_paths(f.data));
  state.counters["peer_to_chars_us"] = text_floor_us(build_paths(f.data).updates);
}
BENCHMARK(BM_BuildPathsTypical)->Unit(benchmark::kMillisecond);

void BM_BuildPathsHeavy(benchmark::State& state) {
  auto f = frame(16, 10, 4);
  f.data.hovered = 4;
  for (auto _ : state) benchmark::DoNotOptimize(build_paths(f.data));
  state.counters["peer_to_chars_us"] = text_floor_us(build_paths(f.data).updates);
}
BENCHMARK(BM_BuildPathsHeavy)->Unit(benchmark::kMillisecond);

void BM_LaneOverlapping(benchmark::State& state) {
  std::vector<engine::tf::Arrival> a;
  for (int i = 0; i < 64; ++i) a.push_back({1.0f + 0.01f * i, -1.0f * i});
  for (auto _ : state) benchmark::DoNotOptimize(lane(a, 63, 40));
}
BENCHMARK(BM_LaneOverlapping)->Unit(benchmark::kMicrosecond);

// Every panel shown, 16 stored traces, 4 crossovers and 12 handles (points, bands and lines).
TfPlotProps heavy_plot() {
  TfPlotProps p;
  p.show_ir = p.show_coh = p.show_mag = p.show_phase = p.show_rta = p.show_fill = true;
  p.rta_top = 90;
  p.rta_unit = "dBFS";
  p.ir_marks = {{2, -30}, {3, -42}};
  p.shade_below = 40;
  p.shade_bands = {{100, 200}, {2000, 4000}};
  p.arrivals = {{0, 0}, {0.4f, -6}, {3.5f, -11}, {9, -14}};
  p.ir_span = 40;
  for (std::uint32_t i = 0; i < 16; ++i) p.stored.push_back({100 + i, i % 8});
  p.xovers = {1, 2, 3, 4};
  for (std::size_t i = 0; i < 12; ++i) {
    const float hz = 30.0f * static_cast<float>(i + 1) * static_cast<float>(i + 1);
    HandleShape shape{HandleShape::Point{}};
    if (i % 4 == 1) shape = {HandleShape::Horizontal{hz, hz * 2}};
    if (i % 4 == 3) shape = {HandleShape::Vertical{1, 2}};
    p.handles.push_back({hz, static_cast<float>(i) - 6, std::to_string(i + 1), "c1", "Band", shape});
  }
  return p;
}

void BM_TfPlotFirstRender(benchmark::State& state) {
  const TfPlotProps props = heavy_plot();
  vdom::VirtualClock clock;
  vdom::Executor executor(clock);
  auto page = std::make_shared<vdom::TestPage>();
  auto window = std::make_shared<vexa_desktop::desktop_context::DesktopService>();
  std::size_t bytes = 0;
  for (auto _ : state) {
    {
      vdom::Runtime runtime(executor, vdom::component(tf_plot, props));
      runtime.provide_root_context(std::shared_ptr<vdom::Document>(page));
      runtime.provide_root_context(window);
      bytes = runtime.render().size();
      benchmark::DoNotOptimize(bytes);
      state.PauseTiming();  // dropping the tree is not part of the render
    }
    page->scripts.clear();
    state.ResumeTiming();
  }
  state.counters["batch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TfPlotFirstRender)->Unit(benchmark::kMillisecond);

// The plot as the main window shows it during a drag: each report moves the dragged handle,
// which renders the plot again.
struct DragProps {
  vdom::Signal<std::vector<Handle>> handles;
  bool operator==(const DragProps&) const { return true; }
};
vdom::Node dragged_plot(const DragProps& d) {
  TfPlotProps p = heavy_plot();
  p.handles = d.handles();
  auto handles = d.handles;
  p.on_drag =
      vdom::use_callback<void(std::size_t, float, float)>([handles](std::size_t i, float hz, float db) {
        auto moved = handles.peek();
        moved[i].freq = hz;
        moved[i].gain = db;
        handles.set(std::move(moved));
      });
  return vdom::component(tf_plot, p);
}

void BM_DragMouseMove(benchmark::State& state) {
  vdom::Signal<std::vector<Handle>> handles(heavy_plot().handles);
  vdom::TestHarness h(vdom::component(dragged_plot, DragProps{handles}));
  h.runtime.provide_root_context(std::make_shared<vexa_desktop::desktop_context::DesktopService>());
  h.page->on_eval = [](std::size_t, vdom::TestPage::Script& s) {
    if (s.text.starts_with("vexa.send([window.scrollX")) s.to_native->send(nlohmann::json::array({0, 0}));
  };
  h.settle();
  const vdom::ElementId layer = *h.doc.find("class", "tf-handles");
  h.set_rect(layer, vdom::Rect{100, 50, 800, 300});
  const vdom::ElementId handle = *h.doc.find("title", "Band");
  h.fire(handle, "mousedown", {{"button", 0}});
  const std::size_t listener = 0;  // the handles' window events script
  int step = 0;
  for (auto _ : state) {
    // The message as the page posts it, read as the shell reads it.
    const std::string text =
        fmt::format(R"({{"type":"mousemove","pageX":{},"pageY":{}}})", 100 + step % 800, 50 + step % 300);
    ++step;
    h.page->send(listener, nlohmann::json::parse(text));
    h.executor.run_ready();
    if (h.runtime.needs_render()) {
      benchmark::DoNotOptimize(h.runtime.render());
      h.runtime.run_effects();
    }
  }
  if (handles.peek()[0].freq == heavy_plot().handles[0].freq)
    state.SkipWithError("the drag reported nothing");
}
BENCHMARK(BM_DragMouseMove)->Unit(benchmark::kMicrosecond);

}  // namespace
