// The whole main window without a display, connected to a scripted engine on the engine's port
// (in a network namespace of this process's own) that sends recorded Frames lines of a running
// transfer measurement: one render, diff and encode after a change of the live view's rounded
// level, and the main thread's share of ten seconds of a run at 30 frames a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "bench/window/private_network_run.hpp"
#include "bench/window/recorded_run.hpp"
#include "bench/window/repetitions.hpp"
#include "shell/desktop_context.hpp"
#include "shell/query.hpp"
#include "shell/shared_context.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/support/temp_folder.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int DRAWN = 16;
constexpr int FRAMES_PER_SECOND = 30;
constexpr int RUN_SECONDS = 10;
constexpr auto FRAME_PERIOD = std::chrono::microseconds(1'000'000 / FRAMES_PER_SECOND);

using window_bench::frames_line;
using window_bench::min_of;
using window_bench::private_port;

using test_support::thread_cpu_seconds;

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
    window->queries = std::make_shared<vexa_desktop::query::QueryEngine>(
        [](const std::string&) {}, [](vexa_desktop::query::QueryId, const std::string&) {});
    window->shared = shared_context();
    return window;
  }));
  return vdom::component(ui::main_window::main_window);
}

// The window connected to its engine, stepped by hand so that its parts can be timed apart.
struct LiveWindow {
  test_support::TempFolder config{"korvane-bench-window"};
  bool config_set = (::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1), true);
  test_support::FakeEngine engine{test_support::greeting(window_bench::project(DRAWN)), engine::client::PORT};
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
  const std::string lines[] = {frames_line(0, {.curve_moves = false}), frames_line(1, {.curve_moves = false})};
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
      const double t0 = thread_cpu_seconds();
      if (!w->step_until([&] { return w->plot_batches() > before; })) {
        st.SkipWithError("a moving curve reached no plot update");
        return;
      }
      w->h.advance(FRAME_PERIOD);
      busy += thread_cpu_seconds() - t0;
    }
  }
  st.counters["main_thread_share"] = busy / RUN_SECONDS;
}
BENCHMARK(BM_LiveRunShare)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ComputeStatistics("min", min_of);

}  // namespace
