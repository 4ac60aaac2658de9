// Cost of the alignment tools the user waits on: one pair, one pair over four positions, the
// crossover search over the window's 13 x 13 corners at four positions, and the view of a
// computed trace. Goal: the whole crossover search in under 250 ms on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "src/engine/align/align.hpp"
#include "src/engine/align/crossover.hpp"
#include "src/engine/align/multi.hpp"
#include "src/engine/design/processed.hpp"
#include "src/engine/design/source.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace {

using namespace engine;
using C = std::complex<float>;

constexpr float FX = 100.0f;  // where the sub and the tops meet
constexpr int POSITIONS = 4;

// A loudspeaker in a room: the driver's natural roll-off, a few dB of room ripple per
// position, a delay, and confidence that drops at the extremes.
trace::Trace measured(bool low, int position, float delay_ms) {
  std::mt19937 rng(low ? 11 + position : 29 + position);
  std::uniform_real_distribution<float> ripple(-0.15f, 0.15f);
  const auto& f = tf::point_freq();
  const design::Filter natural{true, design::FilterKind::Butterworth, 12, FX};
  std::vector<tf::GridValue> v(tf::GRID_POINTS);
  float wander = 0;
  for (std::size_t k = 0; k < tf::GRID_POINTS; ++k) {
    wander = 0.9f * wander + ripple(rng);
    const C room = std::polar(1.0f + wander, 2.0f * wander);
    const C delay(std::polar(1.0, -2.0 * std::numbers::pi * f[k] * delay_ms / 1000.0));
    const float conf = f[k] < 25 || f[k] > 16000 ? 0.3f : 0.95f;
    v[k] = {natural.response(low, f[k]) * room * delay, conf};
  }
  trace::Trace t = trace::Trace::make(low ? "Sub" : "Top", 48000, 0, v, 0.5f);
  t.position = "Position " + std::to_string(position + 1);
  return t;
}

struct Show {
  std::vector<std::pair<trace::Trace, trace::Trace>> measured;
  Show() {
    for (int p = 0; p < POSITIONS; ++p) measured.emplace_back(measured_pair(p));
  }
  static std::pair<trace::Trace, trace::Trace> measured_pair(int p) {
    return {::measured(true, p, 1.0f + 0.2f * p), ::measured(false, p, 1.3f + 0.1f * p)};
  }

  // The window's candidate step: the tops' high-pass at c0, the sub's low-pass at c1.
  std::vector<align::TracePair> candidate(float c0, float c1) const {
    design::Source low = design::Source::make("Sub");
    design::Source high = design::Source::make("Top");
    low.lp = {true, design::FilterKind::Butterworth, 12, c1};
    high.hp = {true, design::FilterKind::Butterworth, 12, c0};
    std::vector<align::TracePair> out;
    for (const auto& [l, h] : measured)
      out.emplace_back(design::processed_with(l, low, true), design::processed_with(h, high, true));
    return out;
  }
};

void BM_Align(benchmark::State& state) {
  const Show show;
  const auto& [a, b] = show.measured.front();
  for (auto _ : state) benchmark::DoNotOptimize(align::align(a, b));
}
BENCHMARK(BM_Align)->Unit(benchmark::kMillisecond);

void BM_AlignMultiIn4Positions(benchmark::State& state) {
  const Show show;
  const auto pairs = show.candidate(FX, FX);
  for (auto _ : state) benchmark::DoNotOptimize(align::align_multi_in(align::LIMIT_MS, pairs, {}));
}
BENCHMARK(BM_AlignMultiIn4Positions)->Unit(benchmark::kMillisecond);

// As the window runs it: a first alignment at FX, then 13 x 13 corners a sixth of an octave
// apart within half a period of it, with its polarity.
void BM_Crossovers13x13At4Positions(benchmark::State& state) {
  const Show show;
  std::vector<float> corners;
  for (int k = 0; k <= 12; ++k) corners.push_back(FX / 2 * std::exp2(static_cast<float>(k) / 6.0f));
  for (auto _ : state) {
    const auto first = align::align_multi_in(align::LIMIT_MS, show.candidate(FX, FX), {});
    const align::CrossoverSearch search{
        [&](float c0, float c1) { return show.candidate(c0, c1); },
        align::LIMIT_MS,
        {first->delay_ms, 500.0f / FX, first->flip ? align::Polarity::Inverted : align::Polarity::Normal},
        FX / 2,
        2 * FX};
    benchmark::DoNotOptimize(align::crossovers(search, corners, corners));
  }
}
BENCHMARK(BM_Crossovers13x13At4Positions)->Unit(benchmark::kMillisecond);

void BM_SnapshotOfComputedTrace(benchmark::State& state) {
  const Show show;
  const trace::Trace t = show.candidate(FX, FX).front().first;
  for (auto _ : state) benchmark::DoNotOptimize(wire::Snapshot::of_trace(t));
}
BENCHMARK(BM_SnapshotOfComputedTrace)->Unit(benchmark::kMillisecond);

}  // namespace
