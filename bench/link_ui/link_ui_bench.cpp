// The window's side of the live engine traffic on the main thread: a Frames line of a running
// transfer measurement read and handed to the frames channel, and a State of 100 traces read
// and applied to the mirror. The goal is 60 frames per second using under 5 % of the main
// thread: a Frames line within about 833 µs; the counter main_thread_at_60fps is the share.
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/link/mirror.hpp"
#include "src/ui/link/session.hpp"
#include "tests/support/demo_project.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

std::vector<engine::tf::Point> curve(float shift) {
  std::vector<engine::tf::Point> points(240);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float f = 20.0f * std::pow(1000.0f, static_cast<float>(i) / 239.0f);
    points[i] = {f, -6.0f + 3.0f * std::sin(0.05f * static_cast<float>(i) + shift),
                 std::fmod(37.0f * static_cast<float>(i), 360.0f) - 180.0f, 0.9f};
  }
  return points;
}

// What a running measurement sends about ten times a second per view.
std::string frames_line() {
  engine::wire::Snapshot s;
  s.points = curve(0.1f);
  s.accumulated = curve(0.2f);
  s.accumulating = true;
  s.fill.fill(0.8f);
  s.ir.resize(600);
  for (std::size_t i = 0; i < s.ir.size(); ++i)
    s.ir[i] = -60.0f + 60.0f * std::exp(-0.01f * static_cast<float>(i));
  s.ir_ms = 80;
  for (int i = 0; i < 12; ++i)
    s.arrivals.push_back({1.5f * static_cast<float>(i), -3.0f * static_cast<float>(i)});
  s.spectrum = curve(0.3f);
  s.frame = 16384;
  s.sample_rate = 48000;
  s.delay_samples = 96;
  s.gate = 0.7f;
  s.frames = 120;
  s.mic_db = -23.5f;
  s.ref_db = -18.25f;
  s.status = "Measuring";
  s.running = true;
  return *proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}});
}

proto::State state_of(std::size_t traces, std::uint32_t first_id) {
  proto::State s;
  s.project.sources = {"Main"};
  s.project.design.source_mut("Main");
  for (std::size_t i = 0; i < traces; ++i) {
    auto t = engine::trace::Trace::make("Trace " + std::to_string(i), 48000, 0,
                                        demo::ramp(1.0f + static_cast<float>(i) / 100.0f), 0.0f);
    t.source = "Main";
    t.id = first_id + static_cast<std::uint32_t>(i);
    s.project.traces.push_back(t.wire());
  }
  s.file.name = "Hall";
  return s;
}

// A mirror in a window without a display.
struct Window {
  static inline std::optional<ui::link::Engine> engine;
  static vdom::Node root() {
    engine = ui::link::use_mirror(proto::State{}, ui::link::link_state::Connecting{}, frames);
    return vdom::text(std::to_string(engine->traces().size()));
  }
  static inline std::shared_ptr<ui::link::FramesReceiver> frames;

  Window() : channel(::channel::latest(proto::Frames{})) {
    frames = std::make_shared<ui::link::FramesReceiver>(channel.second);
    harness.emplace(vdom::component(root));
    harness->settle();
  }
  ~Window() {
    harness.reset();
    engine.reset();
  }
  std::pair<ui::link::FramesSender, ui::link::FramesReceiver> channel;
  std::optional<vdom::TestHarness> harness;
};

void BM_FramesLine(benchmark::State& st) {
  Window w;
  const std::string line = frames_line();
  const ui::link::Sent sent;
  for (auto _ : st) {
    auto message = proto::parse<proto::ToUi>(line);
    ui::link::take_message(*Window::engine, w.channel.first, sent, std::move(*message));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * line.size()));
  st.counters["line_bytes"] = static_cast<double>(line.size());
  st.counters["main_thread_at_60fps"] = benchmark::Counter(
      static_cast<double>(st.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramesLine)->Unit(benchmark::kMicrosecond);

// A State of 100 traces, read from its line and applied; two projects take turns, so every
// part is written each time.
void BM_State100Traces(benchmark::State& st) {
  Window w;
  const std::string lines[] = {*proto::line(proto::ToUi{proto::to_ui::State{state_of(100, 1)}}),
                               *proto::line(proto::ToUi{proto::to_ui::State{state_of(100, 1000)}})};
  const ui::link::Sent sent;
  std::size_t i = 0;
  for (auto _ : st) {
    auto message = proto::parse<proto::ToUi>(lines[i++ % 2]);
    ui::link::take_message(*Window::engine, w.channel.first, sent, std::move(*message));
    w.harness->settle();
  }
  st.counters["line_bytes"] = static_cast<double>(lines[0].size());
}
BENCHMARK(BM_State100Traces)->Unit(benchmark::kMillisecond);

}  // namespace
