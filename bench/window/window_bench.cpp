// The main window's main-thread work without a display: one frames-loop pass (path building,
// the redraw hash and the batch handed to the page script) in the transfer view, typical and
// heavy, the 33 ms wake-up's pass over frames already drawn, and in the sound-level view with a
// spectrogram row (counter: the batch bytes per pass, whole lists and changed triples alike);
// and one pointer move of a splitter drag, from the page's event to the width script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "bench/window/repetitions.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/window/pane_resize.hpp"
#include "src/ui/main_window/plot/frames_loop.hpp"
#include "src/ui/main_window/window/cells.hpp"
#include "src/ui/tf_plot/readout.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace ui::main_window;

std::vector<engine::tf::Point> curve(float ripple, float phase) {
  std::vector<engine::tf::Point> out;
  for (float f : engine::tf::point_freq())
    out.push_back({f, ripple * std::sin(f / 300), std::fmod(phase * f, 360.0f) - 180, 0.9f});
  return out;
}

vdom::Node blank() { return vdom::el("div", {}); }

using window_bench::min_of;

// The cells of a window without a display, and a page script that takes the batch as the real
// one does: encoded, then handed over.
struct Window {
  vdom::TestHarness h{vdom::component(blank)};
  Cells cells = fresh_cells(ui::link::Engine(), engine::settings::Settings{});
  LoopState state;
  std::size_t batch_bytes = 0;
  PlotSender send = [this](const ui::tf_plot::Updates& u) -> std::expected<void, std::string> {
    const std::string text = ui::tf_plot::batch(u).dump();
    batch_bytes += text.size();
    benchmark::DoNotOptimize(text.data());
    return {};
  };
};

struct TransferCase {
  int traces;
  int arrivals;
  bool target_and_rta;
  bool new_frames = true;  // false: the 33 ms wake-up's pass over the frames already drawn
};

proto::Frames live_frames(std::uint64_t n, int arrivals, bool rta) {
  engine::wire::Snapshot s;
  s.points = curve(3 + 0.01f * float(n % 7), 0.05f);
  s.ir = std::vector<float>(600, -40);
  s.ir_ms = 80;
  s.sample_rate = 48000;
  s.arrivals.push_back({0, 0});
  for (int i = 1; i < arrivals; ++i) s.arrivals.push_back({1.5f * float(i), -6 - 2 * float(i)});
  if (rta) s.spectrum = curve(10 + float(n % 3), 0);
  s.running = true;
  s.status = "Measuring";
  return {s, std::nullopt};
}

void BM_FramesPassTransfer(benchmark::State& st, TransferCase c) {
  Window w;
  std::vector<engine::trace::Trace> traces(static_cast<std::size_t>(c.traces));
  for (std::size_t i = 0; i < traces.size(); ++i) {
    traces[i].points = curve(2 + float(i), 0.04f);
    traces[i].position = w.cells.shared.engine.position.peek();
  }
  w.cells.shared.engine.traces.set(std::move(traces));
  if (!c.target_and_rta) w.cells.shared.engine.settings.set(&engine::settings::EngineSettings::target, std::nullopt);
  w.cells.shared.prefs.set(&engine::settings::Settings::show_rta, c.target_and_rta);
  // Two frames in turn: every pass has a changed update to send.
  const proto::Frames frames[] = {live_frames(0, c.arrivals, c.target_and_rta),
                                  live_frames(1, c.arrivals, c.target_and_rta)};
  std::size_t n = 0;
  for (auto _ : st)
    frames_pass(w.cells.shared, w.cells.view, w.cells.design, w.cells.panes, w.state,
                frames[c.new_frames ? n++ % 2 : 0], w.send);
  st.counters["batch_bytes"] = benchmark::Counter(double(w.batch_bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_FramesPassTransfer, typical, TransferCase{4, 3, false})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);
BENCHMARK_CAPTURE(BM_FramesPassTransfer, heavy, TransferCase{16, 10, true})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);
BENCHMARK_CAPTURE(BM_FramesPassTransfer, heavy_wake_up, TransferCase{16, 10, true, false})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

void BM_FramesPassSpl(benchmark::State& st) {
  Window w;
  w.cells.shared.engine.settings.set(&engine::settings::EngineSettings::view, engine::settings::View::Spl);
  proto::Frames frames;
  frames.meter.emplace();
  frames.meter->spectrum = curve(6, 0);
  frames.meter->spectrum_peak = curve(8, 0);
  frames.meter->hop_secs = 0.1f;
  for (auto _ : st) {
    ++frames.meter->frames;  // a new meter frame each pass: one new spectrogram row
    frames_pass(w.cells.shared, w.cells.view, w.cells.design, w.cells.panes, w.state, frames, w.send);
  }
  st.counters["batch_bytes"] = benchmark::Counter(double(w.batch_bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramesPassSpl)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ComputeStatistics("min", min_of);

// What the page's one button runs: the pointer move of a drag, as the window's event hook
// hands it over.
std::function<void()>& on_click() {
  static std::function<void()> run;
  return run;
}
vdom::Node button() {
  return vdom::el("button", {vdom::attr("id", "b"), vdom::on("click", [](vdom::Event&) { on_click()(); })});
}

void BM_PaneDragMove(benchmark::State& st) {
  vdom::TestHarness h{vdom::component(button)};
  h.settle();
  const Cells cells = fresh_cells(ui::link::Engine(), engine::settings::Settings{});
  cells.panes.pane_drag.set(PaneDrag{Side::Left, 300, 240, 240});
  std::size_t n = 0;
  nlohmann::json move = {{"type", "mousemove"}, {"pageX", 300.0}};
  on_click() = [&] { follow_pane_drag(cells.shared, cells.panes, move); };
  const auto id = h.by_id("b");
  for (auto _ : st) {
    move["pageX"] = 300.0 + double(n++ % 50);
    h.fire(id, "click");
    if (h.page->scripts.size() != 1) st.SkipWithError("the move evaluated no width script");
    h.page->scripts.clear();  // the test page keeps every script; the window's page does not
  }
}
BENCHMARK(BM_PaneDragMove)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ComputeStatistics("min", min_of);

}  // namespace
