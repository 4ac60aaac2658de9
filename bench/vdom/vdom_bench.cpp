// Render, diff and encode of a table of 1,901 nodes (100 keyed rows of a div, nine spans
// and their texts) in which each frame changes 200 texts: two cells per row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

using namespace vdom;

namespace {

constexpr int rows = 100;
constexpr int cells = 9;

Signal<int>* frame = nullptr;

// Cell f % 9 of every row shows a value of frame f; the cell that did so in frame f - 1
// goes back to its own value. So each frame changes two texts per row.
Node table() {
  const int f = frame->read();
  std::vector<Node> body;
  body.reserve(rows);
  for (int r = 0; r < rows; ++r) {
    std::vector<Node> row;
    row.reserve(cells);
    for (int c = 0; c < cells; ++c) {
      int v = c == f % cells ? f * 31 + r : r * cells + c;
      row.push_back(el("span", {attr("class", "cell c" + std::to_string(c))}, {text(std::to_string(v))}));
    }
    body.push_back(el("div", {key(std::to_string(r)), attr("class", "row")}, std::move(row)));
  }
  return el("div", {attr("class", "table")}, std::move(body));
}

void RenderTwoHundredTextChanges(benchmark::State& state) {
  VirtualClock clock;
  Executor ex(clock);
  Signal<int> f(0);
  frame = &f;
  Runtime rt(ex, component(table));
  const auto first = rt.render();
  std::size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    f.set(++n);
    auto batch = rt.render();
    bytes += batch.size();
    benchmark::DoNotOptimize(batch.data());
  }
  state.SetLabel("1,901 nodes, 200 texts changed per frame");
  state.counters["batch_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
  state.counters["first_batch_bytes"] = static_cast<double>(first.size());
  state.counters["nodes"] = static_cast<double>(rt.element_count());
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(RenderTwoHundredTextChanges)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of);

}  // namespace
