// Cost of the analysis: the four noise layers against real time (with and without
// drift tracking turning the accumulators), the first delay search (on estimated plans), the
// delay search on the engine's measured plans against the real-signal transforms it cannot
// do without (two forward, one inverse, on the same plans, timed in turn with it), the
// tracker's pass over the whole history, and the impulse views of a loaded project.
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

// Figures worked out in a child process, so that nothing it plans or keeps stays behind in
// this one; none if the child failed.
template <std::size_t N, class Work>
std::optional<std::array<double, N>> in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::array<double, N> out = work();
    const bool sent = ::write(fds[1], out.data(), sizeof out) == static_cast<ssize_t>(sizeof out);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::array<double, N> got{};
  const bool read_all = pid > 0 && ::read(fds[0], got.data(), sizeof got) == static_cast<ssize_t>(sizeof got);
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  if (!read_all) return std::nullopt;
  return got;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The search's transform size at window length L: 2^ceil(log2(2L - 1)).
std::size_t transform_size(std::size_t len) {
  std::size_t n = 1;
  while (n < 2 * len - 1) n *= 2;
  return n;
}

// The floor of a delay search at transform size n: the real-signal transforms any
// deconvolution of two real signals runs (two forward, one inverse) and nothing else. It takes
// the very plans the search takes at this moment and keeps as many buffers of the padded size
// as the search does (one of samples, two of bins), so the two differ only in the search's
// own work. Its input is the reference, zero-padded, set once: a transform's cost does not
// depend on the values it transforms.
class Floor {
 public:
  Floor(std::size_t n, std::span<const float> ref)
      : forward_(plan::best(n, plan::Direction::RealForward)),
        inverse_(plan::best(n, plan::Direction::RealInverse)),
        signal_(n, 0.0f),
        x_(n / 2 + 1),
        y_(n / 2 + 1) {
    std::copy(ref.begin(), ref.end(), signal_.begin());
  }

  bool measured() const {
    return forward_->rigor() == plan::Rigor::Measure && inverse_->rigor() == plan::Rigor::Measure;
  }

  // Seconds of this thread's CPU time for one run.
  double run() {
    const auto t0 = Clock::now();
    forward_->execute(signal_, x_);
    forward_->execute(signal_, y_);
    inverse_->execute(x_, std::span(reinterpret_cast<float*>(y_.data()), signal_.size()));
    return seconds(Clock::now() - t0);
  }

 private:
  plan::Handle forward_;
  plan::Handle inverse_;
  plan::RealBuffer signal_;
  plan::Buffer x_;
  plan::Buffer y_;
};

// The search's time over its floor's, per pair of one search and one floor run one after
// the other, so both meet the same machine: the median of the pairs' ratios.
struct Pairs {
  std::vector<double> ratios;
  std::vector<double> floors;

  void add(double search, double floor) {
    ratios.push_back(search / floor);
    floors.push_back(floor);
  }
  void report(benchmark::State& state) const {
    if (ratios.empty()) return;
    state.counters["floor_ms"] = 1e3 * median_of(floors);
    state.counters["x_floor"] = median_of(ratios);
  }
};

// The first search at window length L, as the engine's first one runs before any measured
// plan exists: estimated plans made and work buffers taken on the spot. Each run is a child
// process of its own, so each is a first, followed there by the floor on the estimated plans
// the search made; the ratio is what being first costs. This runs before FindDelay leaves
// wisdom here.
void FirstFindDelay(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const auto ref = pink(len, 3);
  const auto mic = room(ref, 480, 4);
  Pairs pairs;
  for (auto _ : state) {
    const auto got = in_child<3>([&] {
      const auto t0 = Clock::now();
      const auto found = find_delay(mic, ref, FS);
      const double search = seconds(Clock::now() - t0);
      Floor floor(transform_size(len), ref);
      return std::array<double, 3>{search, floor.run(), found ? double(found->samples) : -1.0};
    });
    if (!got || (*got)[2] != 480) {
      state.SkipWithError("no first search");
      break;
    }
    pairs.add((*got)[0], (*got)[1]);
    state.SetIterationTime((*got)[0]);
  }
  pairs.report(state);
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
// and shared), each search followed by one run of the floor at its size N = 2^ceil(log2(2L - 1))
// on the same measured plans.
void FindDelay(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const auto ref = pink(len, 3);
  const auto mic = room(ref, 480, 4);
  const std::size_t n = transform_size(len);
  // Once per size: measuring takes seconds.
  static std::map<std::size_t, bool> planned;
  if (!planned[n]) {
    static const test_support::TempFolder config("korvane-bench-wisdom");
    engine::analyzer::MeasuredPlans(config.path / engine::analyzer::WISDOM_FILE,
                                    {engine::analyzer::delay_search_transforms(n)})
        .wait();
    planned[n] = true;
  }
  Floor floor(n, ref);
  if (!floor.measured()) state.SkipWithError("measured plans not made");
  if (find_delay(mic, ref, FS)->samples != 480) state.SkipWithError("wrong delay");

  Pairs pairs;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(find_delay(mic, ref, FS));
    const double search = seconds(Clock::now() - t0);
    pairs.add(search, floor.run());
    state.SetIterationTime(search);
  }
  state.counters["fft_size"] = static_cast<double>(n);
  pairs.report(state);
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
        std::printf("  %s: %.2f / %.2f ms on estimated plans, %.2f / %.2fx its floor on them (%.2f / %.2f ms)\n",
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
            "  %s: %.2f / %.2fx the floor of 2 r2c + 1 c2r on its plans, run in turn with it (%.2f / %.2f ms); "
            "goal <= 1.2x\n",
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
