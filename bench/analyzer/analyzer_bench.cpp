// Cost of a running measurement: one 20 ms analyzer pass over pink noise with the four noise
// layers accumulating, against real time, split into passes that rebuild the views (layer 0
// finished a frame) and passes that only feed the layers. At 48 and 96 kHz, and with the
// frequency-dependent window on (6 cycles), which makes the view builds dearer.
// Run with --benchmark_repetitions=3 (the default here) for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "src/engine/analyzer/run.hpp"
#include "tests/support/pink_noise.hpp"
#include "tests/support/process_cpu.hpp"

namespace {

namespace an = engine::analyzer;

using test_support::thread_cpu_seconds;

constexpr double PASS_SECONDS = 0.020;

using test_support::pink;

// A run on an input record the benchmark fills itself: what the capture callback would
// have appended in 20 ms goes in before each pass.
struct Bench {
  explicit Bench(std::uint32_t fs, float cycles) : rate(fs), block(fs / 50) {
    engine::settings::EngineSettings s;
    s.sample_rate = fs;
    s.cycles = cycles;
    an::Devices d;
    d.gen = std::make_shared<engine::generator::SharedParams>();
    d.input = std::make_shared<engine::capture::Shared>(std::size_t(fs) * 11, std::size_t(fs) * 11);
    d.rate = fs;
    input = d.input;
    auto layers = an::build_layers({}, s.signal, fs, s.sweep_secs, s.average_secs, s.coherence_threshold);
    run = std::make_unique<an::Run>(an::Params::of(s, {}), std::move(d), std::move(layers), snapshot);
    ref = pink(std::size_t(fs) * 4, 1);
    const auto noise = pink(ref.size(), 2);
    mic.assign(ref.size(), 0.0f);
    for (std::size_t i = 0; i < ref.size(); ++i) mic[i] = 0.5f * ref[i] + 0.01f * noise[i];
  }

  // Feeds one pass; whether it rebuilt the views.
  bool pass() {
    if (at + block > ref.size()) at = 0;
    {
      std::lock_guard lock(input->lock);
      input->mic.insert(input->mic.end(), mic.begin() + at, mic.begin() + at + block);
      input->reference.insert(input->reference.end(), ref.begin() + at, ref.begin() + at + block);
    }
    at += block;
    const std::uint64_t before = frames();
    run->pass();
    return frames() != before;
  }

  std::uint64_t frames() {
    std::lock_guard lock(snapshot.lock);
    return snapshot.value.frames;
  }

  std::uint32_t rate;
  std::size_t block;
  an::SharedSnapshot snapshot;
  std::shared_ptr<engine::capture::Shared> input;
  std::unique_ptr<an::Run> run;
  std::vector<float> ref, mic;
  std::size_t at = 0;
};

void Pass(benchmark::State& state) {
  Bench b(static_cast<std::uint32_t>(state.range(0)), static_cast<float>(state.range(1)));
  for (int i = 0; i < 6 * 50; ++i) b.pass();  // 6 s: every layer averaged, accumulating

  double all = 0, feeding = 0, building = 0;
  std::size_t feeds = 0, builds = 0;
  for (auto _ : state) {
    const double t0 = thread_cpu_seconds();
    const bool built = b.pass();
    const double t = thread_cpu_seconds() - t0;
    all += t;
    (built ? building : feeding) += t;
    ++(built ? builds : feeds);
    state.SetIterationTime(t);
  }
  const auto percent = [](double seconds, std::size_t n) {
    return n == 0 ? 0.0 : 100.0 * seconds / static_cast<double>(n) / PASS_SECONDS;
  };
  state.counters["core_percent"] = percent(all, static_cast<std::size_t>(state.iterations()));
  state.counters["no_view_percent"] = percent(feeding, feeds);
  state.counters["view_pass_percent"] = percent(building, builds);
  state.counters["view_passes"] = static_cast<double>(builds);
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(Pass)
    ->ArgNames({"fs", "cycles"})
    ->Args({48000, 0})
    ->Args({48000, 6})
    ->Args({96000, 0})
    ->Iterations(50 * 30)  // 30 s of passes
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

}  // namespace
