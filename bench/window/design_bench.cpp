// The design tools: the Predicted memo's view over a project of 100 traces, and the crossover
// search over four positions as it runs on the blocking pool.
#include <benchmark/benchmark.h>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/design/align_search.hpp"
#include "src/ui/main_window/design/predicted_view.hpp"
#include "tests/ui/main_window/grid_trace.hpp"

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
