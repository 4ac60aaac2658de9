// CPU of one meter frame (window, transform, band powers, smoothing, LAeq) at the default
// and the largest FFT length, against the real time one hop of input lasts at 48 kHz.
// Run with --benchmark_repetitions=3 for min and median.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "src/engine/meter/analysis.hpp"

namespace {

constexpr float FS = 48000.0f;

void Frame(benchmark::State& state) {
  const auto framing = engine::meter::framing(static_cast<std::uint64_t>(state.range(0)));
  engine::meter::Analysis analysis(framing, FS, std::vector<float>(240, 1.0f), engine::wire::Response::Fast,
                                   6.0f, {60, 900});
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> hop(framing.hop);
  for (float& v : hop) v = noise(rng);
  // Fill the window once, so every timed hop is one analysed frame.
  for (std::size_t i = 0; i < framing.n / framing.hop; ++i) analysis.feed(hop);
  for (auto _ : state) benchmark::DoNotOptimize(analysis.feed(hop));
  const double audio_secs = static_cast<double>(framing.hop) / FS;
  state.counters["hop_ms"] = audio_secs * 1e3;
  // Seconds of input analysed per second of CPU: the real-time factor.
  state.counters["x_realtime"] =
      benchmark::Counter(audio_secs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Frame)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

// What the thread adds once per pass with frames: the view's levels, LAeq sums and maxima.
void ReadOut(benchmark::State& state) {
  engine::meter::Analysis analysis(engine::meter::framing(8192), FS, {}, engine::wire::Response::Fast, 6.0f,
                                   {60, 900});
  std::vector<float> second(48000, 0.01f);
  for (int s = 0; s < 900; ++s) analysis.feed(second);
  for (auto _ : state) analysis.read_out();
}
BENCHMARK(ReadOut)->Unit(benchmark::kMicrosecond);

}  // namespace
