// The main window's frames loop: the main thread's work for one pass of the transfer view with
// 4 and with 16 stored traces at the position, and for one sound-level pass with a
// spectrogram row.
#include <benchmark/benchmark.h>

#include <cmath>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/panels/frames_loop.hpp"
#include "src/ui/main_window/state/cells.hpp"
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

struct Window {
  vdom::TestHarness h{vdom::component(blank)};
  Cells cells = fresh_cells(ui::link::Engine(), engine::settings::Settings{});
  LoopState state;
  PlotSender send = [](const ui::tf_plot::Updates& u) -> std::expected<void, std::string> {
    benchmark::DoNotOptimize(u.data());
    return {};
  };
};

proto::Frames live_frames(std::uint64_t n) {
  engine::wire::Snapshot s;
  s.points = curve(3 + 0.01f * float(n % 7), 0.05f);
  s.ir = std::vector<float>(600, -40);
  s.ir_ms = 80;
  s.sample_rate = 48000;
  s.arrivals = {{0, 0}, {1.5f, -9}, {4, -14}};
  s.running = true;
  s.status = "Measuring";
  return {s, std::nullopt};
}

void BM_TransferPass(benchmark::State& st) {
  Window w;
  std::vector<engine::trace::Trace> traces(static_cast<std::size_t>(st.range(0)));
  for (std::size_t i = 0; i < traces.size(); ++i) {
    traces[i].points = curve(2 + float(i), 0.04f);
    traces[i].position = w.cells.engine.position.peek();
  }
  w.cells.engine.traces.set(std::move(traces));
  const proto::Frames frames[] = {live_frames(0), live_frames(1)};
  std::size_t n = 0;
  for (auto _ : st) frames_pass(w.cells, w.state, frames[n++ % 2], w.send);
}
BENCHMARK(BM_TransferPass)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_SoundLevelPassWithARow(benchmark::State& st) {
  Window w;
  w.cells.engine.settings.set(&engine::settings::EngineSettings::view, engine::settings::View::Spl);
  proto::Frames frames;
  frames.meter.emplace();
  frames.meter->spectrum = curve(6, 0);
  frames.meter->spectrum_peak = curve(8, 0);
  frames.meter->hop_secs = 0.1f;
  for (auto _ : st) {
    ++frames.meter->frames;  // a new meter frame each pass: one new spectrogram row
    frames_pass(w.cells, w.state, frames, w.send);
  }
}
BENCHMARK(BM_SoundLevelPassWithARow)->Unit(benchmark::kMicrosecond);

}  // namespace
