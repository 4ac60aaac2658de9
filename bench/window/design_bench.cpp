// The design tools: the Predicted memo's view over a project of 100 traces, and the crossover
// search over four positions as it runs on the blocking pool, and the main thread's share of it from
// the click to the note.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "bench/window/repetitions.hpp"
#include "src/engine/design/design.hpp"
#include "src/ui/main_window/design_views/align_search.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design_views/reflection_dbs.hpp"
#include "src/ui/main_window/design_views/seats.hpp"
#include "tests/support/demo_project.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::grid_trace;

// 10 sources with a strip each, measured at 10 positions.
std::vector<engine::trace::Trace> hundred_traces() {
  std::vector<engine::trace::Trace> out;
  for (int p = 0; p < 10; ++p)
    for (int s = 0; s < 10; ++s)
      out.push_back(grid_trace("Source " + std::to_string(s), "Position " + std::to_string(p + 1),
                               static_cast<std::uint32_t>(out.size()), -float(s), 48000, 0.1f * float(s)));
  return out;
}

void BM_PredictedViewOf100Traces(benchmark::State& st) {
  const auto traces = hundred_traces();
  engine::design::Design design;
  for (int s = 0; s < 10; ++s) design.sources.push_back(engine::design::Source::make("Source " + std::to_string(s)));
  const std::string position = "Position 1", source = "Source 0";
  for (auto _ : st)
    benchmark::DoNotOptimize(predicted_view_of({.traces = traces, .design = design, .position = position, .source = source,
                                                .zone = std::nullopt, .selected = std::nullopt, .right_tab = 0,
                                                .predicted = true}));
}
BENCHMARK(BM_PredictedViewOf100Traces)->Unit(benchmark::kMillisecond);

void BM_CrossoverSearchAtFourPositions(benchmark::State& st) {
  SearchInputs in;
  for (int p = 1; p <= 4; ++p) {
    in.traces.push_back(grid_trace("Main", "Position " + std::to_string(p), 2 * p, 0, 48000, 0.2f * float(p)));
    in.traces.push_back(grid_trace("Sub", "Position " + std::to_string(p), 2 * p + 1, 0, 48000, 0.5f));
  }
  auto main = engine::design::Source::make("Main"), sub = engine::design::Source::make("Sub");
  main.hp.on = true;
  sub.lp.on = true;
  in.design.sources = {main, sub};
  in.position = "Position 1";
  for (auto _ : st) benchmark::DoNotOptimize(search_alignment(in, "Main", "Sub", AlignMode::Crossover));
}
BENCHMARK(BM_CrossoverSearchAtFourPositions)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The memos the design tools recompute when the trace list changes, on measured traces with
// their arrivals (a show's project: 10 sources at 10 positions, a room's noise floor).
namespace {

using window_bench::min_of;

std::vector<engine::trace::Trace> measured_show() {
  std::vector<engine::trace::Trace> out;
  for (int p = 0; p < 10; ++p)
    for (int s = 0; s < 10; ++s) {
      const auto i = std::uint32_t(out.size());
      const demo::Response r{1.0f + 0.13f * float(i % 23), 0.05f * float(i % 7), -80.0f, 4 * i + 1};
      out.push_back(demo::measured("Trace " + std::to_string(i), "Source " + std::to_string(s),
                                   "Position " + std::to_string(p + 1), r));
      out.back().id = i + 1;
    }
  return out;
}

const std::vector<engine::trace::Trace>& show_traces() {
  static const auto traces = measured_show();
  return traces;
}

void BM_ReflectionDbsOf100Traces(benchmark::State& st) {
  const auto& traces = show_traces();
  std::size_t arrivals = 0;
  for (const auto& t : traces) arrivals += t.arrivals.size();
  for (auto _ : st) benchmark::DoNotOptimize(reflection_dbs_of(traces));
  st.counters["traces"] = double(traces.size());
  st.counters["arrivals_per_trace"] = double(arrivals) / double(traces.size());
}
BENCHMARK(BM_ReflectionDbsOf100Traces)->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", min_of);

void BM_SeatsOver10Positions(benchmark::State& st) {
  const auto& traces = show_traces();
  std::size_t seats = 0;
  for (auto _ : st) {
    const Seats s = seats_in(traces, "Source 0", "Position 1");
    seats = s.seats.size();
    benchmark::DoNotOptimize(s);
  }
  st.counters["seats"] = double(seats);
}
BENCHMARK(BM_SeatsOver10Positions)->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", min_of);

}  // namespace

// The Crossover over four positions from the click to its note: the main thread's share (its CPU
// time: copying the project out, landing the answer, previewing the first candidate), the search
// itself running on the blocking pool. The wall time to the note is reported beside it.
namespace {

void BM_CrossoverFromClickToNote(benchmark::State& st) {
  main_window_test::DesignFixture f;
  proto::Project p;
  p.sources = {"Main", "Sub"};
  for (int i = 1; i <= 4; ++i) {
    const std::string position = "Position " + std::to_string(i);
    p.traces.push_back(grid_trace("Main", position, 2 * i, 0, 48000, 0.2f * float(i)));
    p.traces.push_back(grid_trace("Sub", position, 2 * i + 1, 0, 48000, 0.5f));
  }
  auto main = engine::design::Source::make("Main"), sub = engine::design::Source::make("Sub");
  main.hp.on = true;
  sub.lp.on = true;
  p.design.sources = {main, sub};
  f.connect(p);
  f.cells.panes.right_tab.set(ALIGN_TAB);
  f.in_window([&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main"); });
  // The main thread sleeps until the pool posts the answer, as the window's loop does.
  std::mutex lock;
  std::condition_variable woken;
  bool posted = false;
  f.h.executor.set_waker([&] {
    std::lock_guard hold(lock);
    posted = true;
    woken.notify_one();
  });
  double wall_total = 0;
  for (auto _ : st) {
    f.cells.shared.note.set(std::string());
    f.h.settle();
    const double cpu = test_support::thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    f.in_window([&] {
      run_alignment(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes,
                    AlignMode::Crossover);
    });
    while (f.cells.shared.note.peek().empty()) {
      {
        std::unique_lock hold(lock);
        woken.wait_for(hold, std::chrono::milliseconds(100), [&] { return posted; });
        posted = false;
      }
      f.h.settle();
    }
    wall_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    st.SetIterationTime(test_support::thread_cpu_seconds() - cpu);
    if (!f.cells.shared.note.peek().starts_with("Flattest of ")) st.SkipWithError(f.cells.shared.note.peek().c_str());
    (void)f.taken();
  }
  f.h.executor.set_waker({});  // the waker's lock goes before the executor does
  st.counters["wall_ms"] = benchmark::Counter(wall_total * 1e3 / double(st.iterations()));
}
BENCHMARK(BM_CrossoverFromClickToNote)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ComputeStatistics("min", min_of);

}  // namespace
