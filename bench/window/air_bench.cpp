// One zone's air band as the window finds it: the main thread's share (the effect's run, then
// the bands landing as a strip edit) and the grid search the blocking pool does between them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "src/ui/main_window/design_views/zone_air.hpp"
#include "src/ui/main_window/design/zone_air_effect.hpp"
#include "src/ui/main_window/design/zone_edits.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;

using test_support::thread_cpu_seconds;

engine::design::Source zoned_strip(float throw_m) {
  auto strip = engine::design::Source::make("Main L");
  auto zone = new_zone("Position 1");
  zone.air.on = true;
  zone.air.distance_m = throw_m;
  strip.zones = {zone};
  return strip;
}

// Main-thread CPU time from the effect's run to the band in the mirror; the search runs on the
// pool meanwhile and the main thread sleeps while it waits (its checks every 2 ms count too).
void BM_AirBandMainThread(benchmark::State& st) {
  main_window_test::DesignFixture f;
  proto::Project p;
  p.sources = {"Main L"};
  p.design.sources = {zoned_strip(30.0f)};
  f.connect(p);
  float throw_m = 30.0f;
  for (auto _ : st) {
    throw_m = throw_m == 30.0f ? 31.0f : 30.0f;  // new inputs each time: no cache hit
    f.cells.shared.engine.edit_strip(zoned_strip(throw_m));
    (void)f.taken();
    const double start = thread_cpu_seconds();
    f.in_window([&] { zone_air(f.cells.shared, f.cells.design); });
    while (f.cells.design.air_band_cache->searching) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      f.h.settle();
    }
    st.SetIterationTime(thread_cpu_seconds() - start);
    if (f.sent_strips().size() != 1) st.SkipWithError("the band never landed");
  }
}
BENCHMARK(BM_AirBandMainThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The pool's part: one zone's grid search and refinement at 30 m, 20 °C and 50 %.
void BM_AirBandSearchOnPool(benchmark::State& st) {
  const AirWork work{air_absorption(20.0f, 50.0f), {{0, 0, AirInputs{20.0f, 50.0f, 30.0f, 100.0f, 1.0f}}}};
  for (auto _ : st) benchmark::DoNotOptimize(air_bands(work));
}
BENCHMARK(BM_AirBandSearchOnPool)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
