// Render, diff and encode of a 1,000-element tree of which 10% changes each frame.
#include <benchmark/benchmark.h>

#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

using namespace vdom;

namespace {

Signal<int>* frame = nullptr;

// 100 keyed rows of one div and nine spans: 1,000 elements. Each frame changes the
// text of one span in every row (100 elements, 10%).
Node table() {
  const int f = frame->read();
  std::vector<Node> rows;
  rows.reserve(100);
  for (int r = 0; r < 100; ++r) {
    std::vector<Node> cells;
    cells.reserve(9);
    for (int c = 0; c < 9; ++c) {
      int v = c == f % 9 ? f * 31 + r : r * 9 + c;
      cells.push_back(el("span", {attr("class", "cell c" + std::to_string(c))}, {text(std::to_string(v))}));
    }
    rows.push_back(el("div", {key(std::to_string(r)), attr("class", "row")}, std::move(cells)));
  }
  return el("div", {attr("class", "table")}, std::move(rows));
}

void BM_RenderTenPercentChanged(benchmark::State& state) {
  VirtualClock clock;
  Executor ex(clock);
  Signal<int> f(0);
  frame = &f;
  Runtime rt(ex, component(table));
  auto first = rt.render();
  std::size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    f.set(++n);
    auto batch = rt.render();
    bytes = batch.size();
    benchmark::DoNotOptimize(batch.data());
  }
  state.counters["batch_bytes"] = static_cast<double>(bytes);
  state.counters["first_batch_bytes"] = static_cast<double>(first.size());
  state.counters["elements"] = static_cast<double>(rt.element_count());
}
BENCHMARK(BM_RenderTenPercentChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
