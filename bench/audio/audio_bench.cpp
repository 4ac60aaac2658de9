// Cost of the real-time callbacks: time per 512-frame buffer for the capture conversion
// of each sample format and for the generator's render callback, as the mean and the
// worst buffer of a run, and the allocations the callbacks made (counted on the benchmark
// thread, aligned ones included; it must be 0). Each runs three times; min and median are reported.
// Beside each, its floor: moving 512 stereo frames of floats between the interleaved buffer and
// two channel arrays, what the plainest format needs and nothing more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "audio/sample.hpp"
#include "src/engine/capture/callback.hpp"
#include "src/engine/generator/render.hpp"
#include "tests/support/allocations.hpp"

namespace {

constexpr std::size_t frames = 512;
constexpr std::size_t channels = 2;
constexpr std::size_t rate = 48000;

// Nanoseconds per 512 frames of the floor, the fastest of three runs of 20,000: de-interleaving
// into two channels (capture) or interleaving two channels (render).
double floor_ns(bool capture) {
  static std::vector<float> interleaved(frames * channels, 0.25f), left(frames, 0.5f), right(frames, -0.5f);
  float* __restrict both = interleaved.data();
  float* __restrict l = left.data();
  float* __restrict r = right.data();
  double best = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < 20'000; ++n) {
      if (capture)
        for (std::size_t i = 0; i < frames; ++i) l[i] = both[2 * i], r[i] = both[2 * i + 1];
      else
        for (std::size_t i = 0; i < frames; ++i) both[2 * i] = l[i], both[2 * i + 1] = r[i];
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / 20'000);
  }
  return best;
}

// Times each call on its own: the mean is the benchmark's time, the worst buffer and the
// allocations are counters.
template <class Call>
void measure(benchmark::State& state, Call&& call) {
  using clock = std::chrono::steady_clock;
  double worst = 0;
  std::size_t allocs = 0;
  {
    test_support::Allocations counting;
    for (auto _ : state) {
      const auto t0 = clock::now();
      call();
      const auto t1 = clock::now();
      benchmark::ClobberMemory();
      const double secs = std::chrono::duration<double>(t1 - t0).count();
      worst = std::max(worst, secs);
      state.SetIterationTime(secs);
    }
    allocs = counting.count();
  }
  state.counters["worst_ns"] = worst * 1e9;
  state.counters["allocs"] = double(allocs);
  state.SetItemsProcessed(std::int64_t(state.iterations() * frames));
}

void capture(benchmark::State& state, audio::SampleFormat f) {
  // A stereo buffer of a sine in the device's format: microphone on 0, reference on 1.
  std::vector<std::byte> buf(frames * channels * audio::sample_bytes(f));
  audio::sample::dispatch(f, [&]<audio::SampleFormat F>() {
    for (std::size_t i = 0; i < frames * channels; ++i)
      audio::sample::write<F>(buf.data() + i * audio::sample_bytes(F), 0.5f * std::sin(0.01f * float(i)));
  });
  const std::size_t room = rate * engine::capture::reserved_seconds;
  auto shared = std::make_shared<engine::capture::Shared>(room, room);
  auto cb =
      *engine::capture::input_callback(f, {shared, channels, 0, 1, rate * engine::capture::backlog_seconds});
  // Starts again by itself past 10 s, as with no consumer.
  measure(state, [&] { cb(buf.data(), frames * channels); });
  state.counters["floor_ns"] = floor_ns(true);
}

void render(benchmark::State& state, engine::generator::Signal signal, audio::SampleFormat f) {
  namespace gen = engine::generator;
  gen::RenderState s;
  gen::GenParams p{1000, 4, -10, signal};
  s.channel_mask = {1, 1};
  s.generator = gen::Generator::start(rate, p);
  s.params = std::make_shared<gen::SharedParams>();
  s.params->params = p;
  s.tap_dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  s.channels = channels;
  s.tap = std::make_shared<gen::Tap>();
  s.tap->samples.reserve(rate * engine::capture::reserved_seconds);
  s.pending.reserve(rate);
  s.tap_cap = rate * engine::capture::backlog_seconds;
  auto cb = *gen::render_callback(f, std::move(s));
  std::vector<std::byte> buf(frames * channels * audio::sample_bytes(f));
  // With the tap, emptied past 10 s.
  measure(state, [&] { cb(buf.data(), frames * channels); });
  state.counters["floor_ns"] = floor_ns(false);
}

void settings(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const bool registered = [] {
  for (auto f : audio::pcm_formats)
    settings(benchmark::RegisterBenchmark(("capture_512/" + std::string(audio::format_name(f))).c_str(),
                                          capture, f));
  using engine::generator::Signal;
  const std::pair<Signal, const char*> signals[] = {
      {Signal::Sine, "Sine"}, {Signal::Pink, "Pink"}, {Signal::Sweep, "Sweep"}, {Signal::Chirp, "Chirp"}};
  for (auto [sig, name] : signals)
    for (auto f : {audio::SampleFormat::F32, audio::SampleFormat::I24})
      settings(benchmark::RegisterBenchmark(
          ("render_512/" + std::string(name) + "/" + std::string(audio::format_name(f))).c_str(), render, sig,
          f));
  return true;
}();

}  // namespace
