// CPU of one meter frame (window, transform, band powers, smoothing, LAeq) at the default
// and the largest FFT length, against the real time one hop of input lasts at 48 kHz, beside
// its floor: one real FFT of that length on a plan FFTW measured.
// Run with --benchmark_repetitions=3 for min and median.

#include <fftw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "src/engine/meter/analysis.hpp"

namespace {

constexpr float FS = 48000.0f;

// Microseconds of one real forward FFT of length n, the fastest of three runs of 200, planned
// with FFTW_MEASURE in a child process so that its wisdom cannot speed up the meter's own plans;
// 0 if the child failed.
double fft_floor_us(int n) {
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    float* in = fftwf_alloc_real(std::size_t(n));
    fftwf_complex* out = fftwf_alloc_complex(std::size_t(n) / 2 + 1);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    double best = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
      std::generate(in, in + n, [&] { return noise(rng); });
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < 200; ++i) fftwf_execute(plan);
      best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / 200);
    }
    const bool sent = ::write(fds[1], &best, sizeof best) == static_cast<ssize_t>(sizeof best);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  double got = 0;
  const bool read = pid > 0 && ::read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got);
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return read ? got : 0;
}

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
  state.counters["floor_fft_us"] = fft_floor_us(static_cast<int>(framing.n));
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
