// The whole main window without a display, connected to a scripted engine on the engine's port
// (in a network namespace of this process's own) that sends recorded Frames lines of a running
// transfer measurement: one render, diff and encode after a change of the live view's rounded
// level, and the main thread's share of ten seconds of a run at 30 frames a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/desktop_context.hpp"
#include "shell/query.hpp"
#include "shell/shared_context.hpp"
#include "src/engine/client/endpoint.hpp"
#include "bench/window/private_network_run.hpp"
#include "bench/window/repetitions.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/main_window/layout/main_window.hpp"
#include "tests/support/demo_project.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/temp_folder.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int TRACES = 100;
constexpr int DRAWN = 16;
constexpr int FRAMES_PER_SECOND = 30;
constexpr int RUN_SECONDS = 10;
constexpr auto FRAME_PERIOD = std::chrono::microseconds(1'000'000 / FRAMES_PER_SECOND);
const char* const SOURCES[] = {"Main L", "Main R", "Sub", "Front Fill"};

using window_bench::private_port;

using window_bench::min_of;

double thread_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A project of 100 traces at one position over four sources, 16 of them drawn.
proto::State project() {
  proto::State s;
  for (const char* name : SOURCES) {
    s.project.sources.push_back(name);
    s.project.design.source_mut(name);
  }
  for (int i = 0; i < TRACES; ++i) {
    auto t = engine::trace::Trace::make("Trace " + std::to_string(i + 1), 48000, 0,
                                        demo::ramp(1.0f + float(i) / 100.0f), 0.0f);
    t.source = SOURCES[i % 4];
    t.position = s.project.position;
    t.visible = i < DRAWN;
    t.id = std::uint32_t(i + 1);
    s.project.traces.push_back(t.wire());
  }
  s.file.name = "Hall";
  s.run.running = true;
  s.run.status = "Measuring";
  return s;
}

// Frame n of a running transfer measurement: the curve moves a little every frame, the input
// levels wander by whole decibels.
std::string frames_line(int n, bool curve_moves = true) {
  engine::wire::Snapshot s;
  const float shift = curve_moves ? 0.02f * float(n) : 0;
  for (float f : engine::tf::point_freq())
    s.points.push_back({f, -6 + 3 * std::sin(f / 300 + shift), std::fmod(0.05f * f, 360.0f) - 180, 0.9f});
  s.fill.fill(0.8f);
  s.ir.resize(600);
  for (std::size_t i = 0; i < s.ir.size(); ++i) s.ir[i] = -60.0f + 60.0f * std::exp(-0.01f * float(i));
  s.ir_ms = 80;
  for (int i = 0; i < 3; ++i) s.arrivals.push_back({1.5f * float(i), -3.0f * float(i)});
  s.frame = 16384;
  s.sample_rate = 48000;
  s.delay_samples = 96;
  s.gate = 0.7f;
  s.frames = std::uint64_t(n);
  s.mic_db = -24.0f + float(n % 2);
  s.ref_db = -18.0f;
  s.status = "Measuring";
  s.running = true;
  return *proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}});
}

// The shell's shared state, for the window-event handlers the window registers (no loop ever
// sends them one). Made before the window's own executor: each executor made on a thread becomes
// its current one.
std::shared_ptr<vexa_desktop::SharedContext> shared_context() {
  static const auto shared = [] {
    auto started = vexa_desktop::SharedContext::start();
    if (!started) throw std::runtime_error(started.error());
    return *started;
  }();
  return shared;
}

// The desktop window the main window asks for, without a native window or page behind it: its
// page queries go nowhere and no window event comes.
vdom::Node desktop_root() {
  vdom::provide_context(vdom::use_hook<std::shared_ptr<vexa_desktop::desktop_context::DesktopService>>([] {
    auto window = std::make_shared<vexa_desktop::desktop_context::DesktopService>();
    window->queries = std::make_shared<vexa_desktop::query::QueryEngine>([](const std::string&) {});
    window->shared = shared_context();
    return window;
  }));
  return vdom::component(ui::main_window::main_window);
}

// The window connected to its engine, stepped by hand so that its parts can be timed apart.
struct LiveWindow {
  test_support::TempFolder config{"korvane-bench-window"};
  bool config_set = (::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1), true);
  test_support::FakeEngine engine{test_support::greeting(project()), engine::client::PORT};
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  std::shared_ptr<vexa_desktop::SharedContext> shared = shared_context();
  vdom::TestHarness h{vdom::component(desktop_root)};
  std::size_t first_batch_bytes = 0;
  double first_render_ms = 0;

  LiveWindow() {
    h.executor.set_waker([this] {
      std::lock_guard lock(m);
      woken = true;
      cv.notify_one();
    });
    const auto start = std::chrono::steady_clock::now();
    first_batch_bytes = render();
    first_render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    h.settle();
  }

  // One render with its diff and encoding; the batch then goes to the test document.
  std::size_t render() {
    const auto batch = h.runtime.render();
    if (auto applied = h.doc.apply(batch); !applied) throw std::runtime_error(applied.error());
    for (vdom::ElementId id : h.doc.take_mounted())
      h.runtime.handle_event(vdom::EventRecord{"mounted", id, false, {}});
    h.runtime.run_effects();
    return batch.size();
  }

  // Runs the window's tasks until `done` holds, sleeping while the engine's bytes are on the way.
  template <class Done>
  bool step_until(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      h.executor.run_ready();
      if (done()) return true;
      std::unique_lock lock(m);
      if (!cv.wait_until(lock, limit, [this] { return woken; })) return false;
      woken = false;
    }
  }

  // The values the window handed to its plot page script so far.
  std::size_t plot_batches() const {
    std::size_t n = 0;
    for (const auto& s : h.page->scripts) n += s->received.size();
    return n;
  }
};

LiveWindow* live_window(benchmark::State& st) {
  if (!private_port) {
    st.SkipWithError("network namespaces are refused: the engine's port is not this benchmark's");
    return nullptr;
  }
  static std::unique_ptr<LiveWindow> w = std::make_unique<LiveWindow>();
  return w.get();
}

// One change of the live view's rounded input level: render, diff and encode (the engine
// line's reading and the frames pass run before the timed part, untimed).
void BM_WholeWindowRender(benchmark::State& st) {
  LiveWindow* w = live_window(st);
  if (!w) return;
  const std::string lines[] = {frames_line(0, false), frames_line(1, false)};
  static std::size_t n = 0;  // the level shown last, across the runs that share the window
  std::size_t bytes = 0;
  for (auto _ : st) {
    w->engine.send(lines[++n % 2]);
    if (!w->step_until([&] { return w->h.runtime.needs_render(); })) {
      st.SkipWithError("the level change rendered nothing");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    bytes = w->render();
    st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    w->h.settle();
  }
  st.counters["elements"] = double(w->h.runtime.element_count());
  st.counters["batch_bytes"] = double(bytes);
  st.counters["first_render_ms"] = w->first_render_ms;
  st.counters["first_batch_bytes"] = double(w->first_batch_bytes);
}
BENCHMARK(BM_WholeWindowRender)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

// Ten seconds of a run: each frame's line arrives, then the virtual clock moves a frame on.
// The counter is the main thread's busy time as a share of the ten seconds.
void BM_LiveRunShare(benchmark::State& st) {
  LiveWindow* w = live_window(st);
  if (!w) return;
  constexpr int FRAMES = FRAMES_PER_SECOND * RUN_SECONDS;
  std::vector<std::string> lines;
  for (int i = 0; i < FRAMES; ++i) lines.push_back(frames_line(i + 2));
  double busy = 0;
  for (auto _ : st) {
    busy = 0;
    for (const auto& line : lines) {
      const std::size_t before = w->plot_batches();
      w->engine.send(line);
      const double t0 = thread_seconds();
      if (!w->step_until([&] { return w->plot_batches() > before; })) {
        st.SkipWithError("a moving curve reached no plot update");
        return;
      }
      w->h.advance(FRAME_PERIOD);
      busy += thread_seconds() - t0;
    }
  }
  st.counters["main_thread_share"] = busy / RUN_SECONDS;
}
BENCHMARK(BM_LiveRunShare)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", min_of);

}  // namespace
