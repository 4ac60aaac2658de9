// Cost of the analysis: the four noise layers against real time (with and without
// drift tracking turning the accumulators), the first delay search (on estimated plans), the
// delay search on the engine's measured plans against the real-signal transforms it cannot
// do without (two forward, one inverse, measured in a process of their own), the tracker's
// pass over the whole history, and the impulse views of a loaded project.
// Run with --benchmark_repetitions=3 (the default here) for min and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <fftw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/engine/analyzer/measured_plans.hpp"
#include "src/engine/analyzer/tracker.hpp"
#include "src/engine/tf/accumulator.hpp"
#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/transfer_function.hpp"
#include "src/engine/trace/trace.hpp"
#include "tests/support/demo_project.hpp"
#include "tests/support/pink_noise.hpp"
#include "tests/support/temp_folder.hpp"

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

using test_support::pink;

// The microphone: the reference 360 samples later, a little quieter, with some noise.
std::vector<float> room(const std::vector<float>& ref, std::size_t delay, unsigned seed) {
  const auto noise = pink(ref.size(), seed);
  std::vector<float> mic(ref.size(), 0.0f);
  for (std::size_t i = delay; i < ref.size(); ++i) mic[i] = 0.7f * ref[i - delay] + 0.01f * noise[i];
  return mic;
}

// One second of two-channel 48 kHz pink noise through the analyzer's four noise
// layers (1 s averaging) with accumulation on, in 20 ms passes. With drift
// tracking the accumulators turn every added response and the tracker moves
// their shift every 2 s, as often as it runs.
void NoiseLayers(benchmark::State& state) {
  const bool drift = state.range(0) != 0;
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
    if (drift && second % 2 == 0) {
      for (auto& acc : accumulators) acc.shift = second % 4 == 0 ? 2 : 3;
    }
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
  std::size_t second = 3;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pass(second++);
    const double t = seconds(Clock::now() - t0);
    busy += t;
    state.SetIterationTime(t);
  }
  state.counters["core_percent"] = 100.0 * busy / static_cast<double>(state.iterations());
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(NoiseLayers)
    ->ArgName("drift")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

// Two figures worked out in a child process, so that nothing it plans or keeps stays behind
// in this one; none if the child failed.
template <class Work>
std::optional<std::array<double, 2>> in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::array<double, 2> out = work();
    const bool sent = ::write(fds[1], out.data(), sizeof out) == static_cast<ssize_t>(sizeof out);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::array<double, 2> got{};
  const bool read_all = pid > 0 && ::read(fds[0], got.data(), sizeof got) == static_cast<ssize_t>(sizeof got);
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  if (!read_all) return std::nullopt;
  return got;
}

// The real-signal floor at size n, what any deconvolution of two real signals runs (two
// forward, one inverse), on plans FFTW measured without a time limit. It is planned and
// timed in a child process, so its planning leaves no wisdom behind for the search to find.
// Milliseconds per run: min and median of three repetitions of 20; none if the child failed.
struct Floor {
  double min_ms = 0;
  double median_ms = 0;
};

Floor floor_in_child(std::size_t size, std::span<const float> ref, std::span<const float> mic) {
  const auto got = in_child([&] {
    const int n = static_cast<int>(size);
    float* a = fftwf_alloc_real(size);
    float* b = fftwf_alloc_real(size);
    fftwf_complex* x = fftwf_alloc_complex(size / 2 + 1);
    fftwf_complex* y = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan r2c = fftwf_plan_dft_r2c_1d(n, a, x, FFTW_MEASURE);
    fftwf_plan c2r = fftwf_plan_dft_c2r_1d(n, x, a, FFTW_MEASURE);
    std::vector<double> reps;
    for (int rep = 0; rep < 3; ++rep) {
      double total = 0;
      for (int i = 0; i < 20; ++i) {
        std::fill(a, a + n, 0.0f);
        std::fill(b, b + n, 0.0f);
        std::copy(ref.begin(), ref.end(), a);
        std::copy(mic.begin(), mic.end(), b);
        const auto t0 = Clock::now();
        fftwf_execute_dft_r2c(r2c, a, x);
        fftwf_execute_dft_r2c(r2c, b, y);
        fftwf_execute_dft_c2r(c2r, x, a);
        total += seconds(Clock::now() - t0);
      }
      reps.push_back(1e3 * total / 20);
    }
    std::sort(reps.begin(), reps.end());
    return std::array<double, 2>{reps[0], reps[1]};
  });
  return got ? Floor{(*got)[0], (*got)[1]} : Floor{};
}

// The search's transform size at window length L: 2^ceil(log2(2L - 1)).
std::size_t transform_size(std::size_t len) {
  std::size_t n = 1;
  while (n < 2 * len - 1) n *= 2;
  return n;
}

// The floor at transform size n, measured once per size: its planning alone takes seconds.
Floor floor_at(std::size_t n, std::span<const float> ref, std::span<const float> mic) {
  static std::map<std::size_t, Floor> floors;
  if (!floors.count(n)) floors[n] = floor_in_child(n, ref, mic);
  return floors[n];
}

// The first search at window length L, as the engine's first one runs before any measured
// plan exists: estimated plans made and work buffers taken on the spot, beside the same
// floor as FindDelay. Each run is a child process of its own, so each is a first; this runs
// before FindDelay leaves wisdom here.
void FirstFindDelay(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const auto ref = pink(len, 3);
  const auto mic = room(ref, 480, 4);
  const Floor floor = floor_at(transform_size(len), ref, mic);
  if (floor.median_ms <= 0) state.SkipWithError("floor not measured");
  double search = 0;
  for (auto _ : state) {
    const auto got = in_child([&] {
      const auto t0 = Clock::now();
      const auto found = find_delay(mic, ref, FS);
      return std::array<double, 2>{seconds(Clock::now() - t0), found ? double(found->samples) : -1.0};
    });
    if (!got || (*got)[1] != 480) {
      state.SkipWithError("no first search");
      break;
    }
    search += (*got)[0];
    state.SetIterationTime((*got)[0]);
  }
  state.counters["floor_ms"] = floor.median_ms;
  state.counters["x_floor"] = 1e3 * search / static_cast<double>(state.iterations()) / floor.median_ms;
}
BENCHMARK(FirstFindDelay)
    ->Arg(65536)
    ->Arg(216000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

// find_delay at window length L once the engine's wisdom exists (its measured plans made
// and shared), timed against the real-signal floor at its size N = 2^ceil(log2(2L - 1)).
void FindDelay(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const auto ref = pink(len, 3);
  const auto mic = room(ref, 480, 4);
  const std::size_t n = transform_size(len);
  const Floor floor = floor_at(n, ref, mic);
  // Once per size: measuring takes seconds.
  static std::map<std::size_t, bool> planned;
  if (!planned[n]) {
    static const test_support::TempFolder config("korvane-bench-wisdom");
    engine::analyzer::MeasuredPlans(config.path / engine::analyzer::WISDOM_FILE,
                                    {engine::analyzer::delay_search_transforms(n)})
        .wait();
    planned[n] = true;
  }
  if (floor.median_ms <= 0) state.SkipWithError("floor not measured");
  if (find_delay(mic, ref, FS)->samples != 480) state.SkipWithError("wrong delay");

  double search = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(find_delay(mic, ref, FS));
    const auto t1 = Clock::now();
    search += seconds(t1 - t0);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const auto iters = static_cast<double>(state.iterations());
  state.counters["fft_size"] = static_cast<double>(n);
  state.counters["floor_ms"] = floor.median_ms;
  state.counters["x_floor"] = 1e3 * search / iters / floor.median_ms;
}
BENCHMARK(FindDelay)
    ->Arg(65536)
    ->Arg(216000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

// The tracker's pass, run every 2 s while a delay is set: the delay search over the whole
// history (noise at 48 and 96 kHz, the longest sweep history at 48 kHz) and the decision on
// its result, as a share of one core over the 2 s it comes every.
constexpr double TRACKER_EVERY_SECS = 2.0;

void TrackerPass(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const auto fs = static_cast<std::uint32_t>(state.range(1));
  const auto ref = pink(len, 5);
  const auto mic = room(ref, 480, 6);
  engine::analyzer::Tracker tracker(fs);
  for (int i = 0; i < 3; ++i) tracker.observe(find_delay(mic, ref, static_cast<float>(fs)), 480);
  if (!tracker.baseline()) state.SkipWithError("no baseline");

  double spent = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(tracker.observe(find_delay(mic, ref, static_cast<float>(fs)), 480));
    const auto t1 = Clock::now();
    spent += seconds(t1 - t0);
    state.SetIterationTime(seconds(t1 - t0));
  }
  state.counters["core_share"] = 100.0 * spent / static_cast<double>(state.iterations()) / TRACKER_EVERY_SECS;
}
BENCHMARK(TrackerPass)
    ->Args({65536, 48000})
    ->Args({131072, 96000})
    ->Args({216000, 48000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

// The bulk delay of a response on the grid (a delayed band-pass), as the view of a
// stored trace starts with it.
void BulkDelay(benchmark::State& state) {
  const auto& f = point_freq();
  std::vector<std::complex<float>> grid(GRID_POINTS);
  for (std::size_t i = 0; i < GRID_POINTS; ++i) {
    const float band = f[i] > 60.0f && f[i] < 12000.0f ? 1.0f : 0.1f;
    grid[i] = std::polar(band, -2.0f * std::numbers::pi_v<float> * f[i] * 0.0123f);
  }
  for (auto _ : state) benchmark::DoNotOptimize(bulk_delay(grid));
}
BENCHMARK(BulkDelay)->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", min_of);

// The impulse views of a loaded show: 100 traces of four layers with the noise floor of
// a real room, each rendered (envelope, span, view, arrivals) and its points rebuilt,
// one after another or side by side as a project load does.
void ImpulseViews(benchmark::State& state) {
  const bool pooled = state.range(0) != 0;
  static const std::vector<engine::trace::Trace> show = demo::show(100).traces;
  std::vector<engine::trace::Trace> traces = show;
  std::vector<engine::trace::Trace*> all;
  for (auto& t : traces) all.push_back(&t);
  for (auto _ : state) {
    if (pooled) {
      engine::trace::render_views(all);
    } else {
      for (auto& t : traces) {
        t.render_ir();
        t.rebuild_points();
      }
    }
    benchmark::DoNotOptimize(traces.data());
  }
}
BENCHMARK(ImpulseViews)
    ->ArgName("pool")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", min_of);

// Console output as usual, then one summary line per benchmark: min and median
// over the repetitions.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && !run.error_occurred &&
          (run.aggregate_name == "min" || run.aggregate_name == "median")) {
        results_[run.run_name.str()][run.aggregate_name] = run.counters;
        times_[run.run_name.str()][run.aggregate_name] = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nsummary (min / median of the repetitions):\n");
    for (const auto& [name, by] : results_) {
      if (!by.count("min") || !by.count("median")) continue;
      if (name.starts_with("BulkDelay")) {
        std::printf("  %s: %.3f / %.3f ms per search\n", name.c_str(), times_.at(name).at("min"),
                    times_.at(name).at("median"));
        continue;
      }
      if (name.starts_with("ImpulseViews")) {
        std::printf("  %s: %.1f / %.1f ms for 100 four-layer traces\n", name.c_str(),
                    times_.at(name).at("min"), times_.at(name).at("median"));
        continue;
      }
      const auto& lo = by.at("min");
      const auto& mid = by.at("median");
      if (name.starts_with("FirstFindDelay")) {
        std::printf("  %s: %.2f / %.2f ms on estimated plans, %.2f / %.2fx the floor (%.2f / %.2f ms)\n",
                    name.c_str(), times_.at(name).at("min"), times_.at(name).at("median"),
                    lo.at("x_floor").value, mid.at("x_floor").value, lo.at("floor_ms").value,
                    mid.at("floor_ms").value);
      } else if (lo.count("core_share")) {
        std::printf("  %s: %.3f / %.3f %% of one core (%.2f / %.2f ms every 2 s)\n", name.c_str(),
                    lo.at("core_share").value, mid.at("core_share").value, times_.at(name).at("min"),
                    times_.at(name).at("median"));
      } else if (lo.count("core_percent")) {
        std::printf("  %s: %.3f / %.3f %% of one core per second of audio (goal <= 0.5 %%)\n", name.c_str(),
                    lo.at("core_percent").value, mid.at("core_percent").value);
      } else if (lo.count("x_floor")) {
        std::printf(
            "  %s: %.2f / %.2fx the measured real-signal floor of 2 r2c + 1 c2r (%.2f / %.2f ms); goal <= 1.2x\n",
            name.c_str(), lo.at("x_floor").value, mid.at("x_floor").value, lo.at("floor_ms").value,
            mid.at("floor_ms").value);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, benchmark::UserCounters>> results_;
  std::map<std::string, std::map<std::string, double>> times_;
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
