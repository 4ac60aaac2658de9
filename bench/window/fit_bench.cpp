// The Fit of two seats with 8 bands, from the click to its note: the main thread's share (its
// CPU time: reading the seats, copying them out, landing the answer), the fit itself running on
// the blocking pool. The wall time to the note is reported beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "src/engine/eqfit/resize_bands.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/ui/main_window/design/fit.hpp"
#include "src/ui/main_window/design_views/seats.hpp"
#include "src/ui/main_window/design_views/seat_prediction.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using test_support::thread_cpu_seconds;

// A seat of the virtual room's kind: flat but for a +6 dB peak at 1 kHz, a little different per seat.
engine::trace::Trace seat(const std::string& position, std::uint32_t id, float hz) {
  const auto flat = main_window_test::grid_trace("Main L", position, id);
  const engine::eqfit::Band peak{.hz = hz, .gain_db = 6, .q = 1, .on = true, .kind = engine::eqfit::BandKind::Peak};
  std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
  const auto& f = engine::tf::point_freq();
  for (std::size_t i = 0; i < bins.size(); ++i) bins[i] = {peak.response(f[i]), 1};
  auto t = flat.with_points(bins);
  t.id = id;
  return t;
}

void BM_FitOfTwoSeatsWithEightBands(benchmark::State& st) {
  main_window_test::DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  auto strip = engine::design::Source::make("Main L");
  strip.bands.clear();
  engine::eqfit::resize_bands(strip.bands, 8);
  p.design.sources = {strip};
  p.traces = {seat("Position 1", 1, 1000), seat("Position 2", 2, 1100)};
  f.connect(p);
  f.cells.panes.right_tab.set(2);
  f.h.settle();
  double wall_total = 0;
  for (auto _ : st) {
    f.cells.shared.note.set(std::string());
    f.h.settle();
    const double cpu = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    f.in_window([&] { run_fit(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.panes); });
    while (f.cells.shared.note.peek().empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // waiting is not the main thread's work
      f.h.settle();
    }
    wall_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    st.SetIterationTime(thread_cpu_seconds() - cpu);
    if (!f.cells.shared.note.peek().starts_with("EQ fit for Main L:")) st.SkipWithError(f.cells.shared.note.peek().c_str());
    (void)f.taken();
  }
  st.counters["wall_ms"] = benchmark::Counter(wall_total * 1e3 / double(st.iterations()));
}
BENCHMARK(BM_FitOfTwoSeatsWithEightBands)->UseManualTime()->Unit(benchmark::kMillisecond);

// What every frames pass adds on the EQ tab while Predicted shows the seats: four seats of the
// tuned source, each summed with a second source, before and after the strip's 8 bands.
void BM_SeatCurveOfFourSeats(benchmark::State& st) {
  std::vector<engine::trace::Trace> traces;
  for (std::uint32_t p = 1; p <= 4; ++p) {
    traces.push_back(seat("Position " + std::to_string(p), 2 * p, 1000));
    traces.push_back(main_window_test::grid_trace("Main R", "Position " + std::to_string(p), 2 * p + 1, -3));
  }
  auto strip = engine::design::Source::make("Main L");
  strip.bands.clear();
  engine::eqfit::resize_bands(strip.bands, 8);
  for (auto& b : strip.bands) b.on = true;
  const engine::design::Design design{{strip, engine::design::Source::make("Main R")}};
  const std::vector<std::vector<float>> reflections(traces.size(), std::vector<float>(engine::tf::GRID_POINTS, 1.0f));
  const std::vector<std::string> sources{"Main L", "Main R"}, summed{"Main R"};
  const SeatContext context{traces, design, reflections, sources, summed};
  const Seats seats = seats_in(traces, "Main L", "Position 1");
  for (auto _ : st) benchmark::DoNotOptimize(seat_curve(context, seats, std::nullopt));
}
BENCHMARK(BM_SeatCurveOfFourSeats)->Unit(benchmark::kMillisecond);

}  // namespace
