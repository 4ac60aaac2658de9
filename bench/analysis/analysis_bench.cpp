// Cost of the live analysis: the four noise layers against real time, and the
// delay search against the FFTW transforms it cannot do without.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "src/engine/tf/accumulator.hpp"
#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/transfer_function.hpp"

namespace {

using namespace engine::tf;
// The calling thread's CPU time: other work on the machine does not count.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(duration(static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
  }
};

constexpr float FS = 48000.0f;
constexpr std::size_t BLOCK = 960;  // one 20 ms analyzer pass

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Pink noise from Paul Kellet's economy filter over seeded white noise.
std::vector<float> pink(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::vector<float> out(n);
  float b0 = 0, b1 = 0, b2 = 0;
  for (auto& v : out) {
    const float w = white(rng);
    b0 = 0.99765f * b0 + w * 0.0990460f;
    b1 = 0.96300f * b1 + w * 0.2965164f;
    b2 = 0.57000f * b2 + w * 1.0526913f;
    v = 0.05f * (b0 + b1 + b2 + w * 0.1848f);
  }
  return out;
}

// The microphone: the reference 360 samples later, a little quieter, with some noise.
std::vector<float> room(const std::vector<float>& ref, std::size_t delay, unsigned seed) {
  const auto noise = pink(ref.size(), seed);
  std::vector<float> mic(ref.size(), 0.0f);
  for (std::size_t i = delay; i < ref.size(); ++i) mic[i] = 0.7f * ref[i - delay] + 0.01f * noise[i];
  return mic;
}

// One second of two-channel 48 kHz pink noise through the analyzer's four noise
// layers (1 s averaging) with accumulation on, in 20 ms passes.
void NoiseLayers(benchmark::State& state) {
  const std::size_t sizes[] = {32768, 16384, 4096, 1024};
  std::vector<TransferFunction> layers;
  std::vector<Accumulator> accumulators;
  for (const std::size_t n : sizes) {
    const auto a = static_cast<std::size_t>(std::ceil(FS * 1.0f / static_cast<float>(n / 2)));
    layers.emplace_back(n, a, FS);
    layers.back().reset(360);
    accumulators.emplace_back(n, 0.3f, 2.0f * static_cast<float>(a));
  }
  const auto ref = pink(4 * 48000, 1);
  const auto mic = room(ref, 360, 2);
  const auto pass = [&](std::size_t second) {
    const std::size_t base = (second % 4) * 48000;
    for (std::size_t at = 0; at < 48000; at += BLOCK) {
      const auto m = std::span(mic).subspan(base + at, BLOCK);
      const auto r = std::span(ref).subspan(base + at, BLOCK);
      for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::size_t frames = layers[i].push(m, r);
        if (frames > 0 && layers[i].frames >= layers[i].avg_frames) accumulators[i].add(layers[i], frames);
      }
    }
  };
  for (std::size_t s = 0; s < 3; ++s) pass(s);  // every layer averaging fully

  double busy = 0;
  std::size_t second = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pass(second++);
    const double t = seconds(Clock::now() - t0);
    busy += t;
    state.SetIterationTime(t);
  }
  state.counters["core_percent"] = 100.0 * busy / static_cast<double>(state.iterations());
}
BENCHMARK(NoiseLayers)->UseManualTime()->Unit(benchmark::kMillisecond);

// find_delay at window length L, timed alongside the bare FFTW transforms of its
// size N = 2^ceil(log2(2L - 1)): the three a plain search needs (two forward, one
// inverse) and the two this one runs (both signals packed into one forward).
void FindDelay(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const auto ref = pink(len, 3);
  const auto mic = room(ref, 480, 4);
  std::size_t n = 1;
  while (n < 2 * len - 1) n *= 2;
  const auto fwd = plan::get(n, plan::Direction::Forward);
  const auto inv = plan::get(n, plan::Direction::Inverse);
  plan::Buffer a(n);
  plan::Buffer b(n);
  const auto load = [&] {
    std::fill(a.begin(), a.end(), plan::Complex{});
    std::fill(b.begin(), b.end(), plan::Complex{});
    for (std::size_t i = 0; i < len; ++i) {
      a[i] = ref[i];
      b[i] = mic[i];
    }
  };
  if (find_delay(mic, ref, FS)->samples != 480) state.SkipWithError("wrong delay");

  double search = 0;
  double floor3 = 0;
  double floor2 = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(find_delay(mic, ref, FS));
    const auto t1 = Clock::now();
    load();
    const auto t2 = Clock::now();
    fwd->execute(a);
    fwd->execute(b);
    inv->execute(a);
    const auto t3 = Clock::now();
    load();
    const auto t4 = Clock::now();
    fwd->execute(a);
    inv->execute(a);
    const auto t5 = Clock::now();
    benchmark::DoNotOptimize(a.data());
    search += seconds(t1 - t0);
    floor3 += seconds(t3 - t2);
    floor2 += seconds(t5 - t4);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const auto iters = static_cast<double>(state.iterations());
  state.counters["fft_size"] = static_cast<double>(n);
  state.counters["floor3_ms"] = 1e3 * floor3 / iters;
  state.counters["floor2_ms"] = 1e3 * floor2 / iters;
  state.counters["x_floor3"] = search / floor3;
  state.counters["x_floor2"] = search / floor2;
}
BENCHMARK(FindDelay)->Arg(65536)->Arg(216000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Console output as usual, then one summary line per benchmark with its ratios.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        results_[run.benchmark_name()] = run.counters;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nsummary:\n");
    for (const auto& [name, counters] : results_) {
      if (counters.count("core_percent")) {
        std::printf("  %s: %.3f %% of one core per second of audio (goal < 0.5 %%)\n", name.c_str(),
                    counters.at("core_percent").value);
      } else if (counters.count("x_floor3")) {
        std::printf(
            "  %s: %.2fx the 3 transforms of a plain search (%.2f ms), %.2fx the 2 it runs (%.2f ms); goal < "
            "2x\n",
            name.c_str(), counters.at("x_floor3").value, counters.at("floor3_ms").value,
            counters.at("x_floor2").value, counters.at("floor2_ms").value);
      }
    }
  }

 private:
  std::map<std::string, benchmark::UserCounters> results_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
