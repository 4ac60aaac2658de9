// Cost of the EQ fit the user waits on: the whole fit over three seats with 8 and 16 bands, one
// refinement of a band list, and the band rows it is built from. Goal: 16 bands over 3 seats in
// under 100 ms on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/fit.hpp"
#include "src/engine/eqfit/house.hpp"
#include "src/engine/eqfit/refine.hpp"
#include "src/engine/eqfit/resize_bands.hpp"
#include "src/engine/eqfit/seats.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/records.hpp"
#include "src/engine/trace/trace.hpp"

namespace {

using namespace engine;

const eqfit::House house{true, 6.0f};

// A room's worth of peaks and dips shared by the seats, plus smaller ones of each seat's own,
// on top of the house curve; every point confident.
std::vector<trace::Trace> rough_seats() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> octave(0.0f, 1.0f);
  std::uniform_real_distribution<float> gain(-9.0f, 9.0f);
  std::uniform_real_distribution<float> q(0.7f, 6.0f);
  auto bands = [&](int n, float scale) {
    std::vector<eqfit::Band> out;
    for (int i = 0; i < n; ++i)
      out.push_back(
          {40.0f * std::pow(400.0f, octave(rng)), scale * gain(rng), q(rng), true, eqfit::BandKind::Peak});
    return out;
  };
  const std::vector<eqfit::Band> room = bands(14, 1.0f);
  const auto& f = tf::point_freq();
  std::vector<trace::Trace> seats;
  for (float offset : {0.0f, 3.0f, -2.0f}) {
    const std::vector<eqfit::Band> own = bands(6, 0.4f);
    std::vector<tf::GridValue> values(tf::GRID_POINTS);
    for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
      float db = house.db_at(f[i]) + offset;
      for (const auto& b : room) db += eqfit::band_db(b, f[i]);
      for (const auto& b : own) db += eqfit::band_db(b, f[i]);
      values[i] = {{std::pow(10.0f, db / 20.0f), 0.0f}, 1.0f};
    }
    seats.push_back(trace::Trace::make("seat", 48000, 0, values, 0.5f));
  }
  return seats;
}

void FitLeveled(benchmark::State& state) {
  const auto count = static_cast<unsigned>(state.range(0));
  const eqfit::Target target = eqfit::target(rough_seats());
  std::size_t placed = 0;
  float after = 0;
  for (auto _ : state) {
    auto fit = eqfit::fit_leveled(target, count, house, true, eqfit::Shaping{}, {}, 6.0f, 40.0f, 40.0f,
                                  16000.0f, {true, true, true});
    benchmark::DoNotOptimize(fit);
    placed = fit->bands.size();
    after = fit->rms_after;
  }
  state.counters["bands_kept"] = static_cast<double>(placed);
  state.counters["rms_after_db"] = after;
}
BENCHMARK(FitLeveled)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

void Refine(benchmark::State& state) {
  const eqfit::Target target = eqfit::target(rough_seats());
  std::vector<float> r(tf::GRID_POINTS);
  for (std::size_t j = 0; j < r.size(); ++j) r[j] = target.db[j] - house.db_at(target.freq[j]);
  // The default layout of that many bands, switched on as small cuts.
  std::vector<eqfit::Band> start;
  eqfit::resize_bands(start, static_cast<std::size_t>(state.range(0)));
  for (auto& b : start) b = {b.hz, -2.0f, b.q, true, b.kind};
  for (auto _ : state) {
    std::vector<eqfit::Band> bands = start;
    eqfit::refine(bands, r, target.weight, target.freq, 6.0f, 40.0f, 16000.0f, 40.0f);
    benchmark::DoNotOptimize(bands);
  }
}
BENCHMARK(Refine)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

// A strip's whole EQ at one position over the grid: Callisto shaping, 16 bands, a zone of 8 bands
// with its air band.
void EqAt(benchmark::State& state) {
  design::Source strip = design::Source::make("main");
  strip.shaping = eqfit::Shaping::nominal(eqfit::ShapingModel::Callisto);
  strip.shaping.on = true;
  strip.shaping.gain_db = {3.0f, -2.0f, 1.0f, -1.0f, 2.0f};
  eqfit::resize_bands(strip.bands, 16);
  for (auto& b : strip.bands) b = {b.hz, -3.0f, 2.0f, true, b.kind};
  design::Zone zone{"Seat 1", {}, true, {}};
  eqfit::resize_bands(zone.bands, 8);
  for (auto& b : zone.bands) b = {b.hz, 2.0f, 1.0f, true, b.kind};
  zone.air.on = true;
  zone.air.band = {8000.0f, 4.0f, 0.7f, true, eqfit::BandKind::HighShelf};
  strip.zones.push_back(zone);
  const auto& f = tf::point_freq();
  for (auto _ : state)
    for (float hz : f) benchmark::DoNotOptimize(strip.eq_at("Seat 1", hz));
}
BENCHMARK(EqAt)->Unit(benchmark::kMicrosecond);

}  // namespace
