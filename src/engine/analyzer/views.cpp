#include "src/engine/analyzer/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "src/engine/tf/bands.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/impulse.hpp"
#include "src/engine/tf/merge.hpp"
#include "src/engine/tf/points.hpp"
#include "src/engine/tf/windowed.hpp"
#include "src/engine/wire/octave_fill.hpp"

namespace engine::analyzer {
namespace {

using trace::LayerSpectrum;

// A layer's spectrum with its first `count` bins filled, the rest 0.
template <class Source>
LayerSpectrum spectrum_of(const Source& source, std::size_t count) {
  LayerSpectrum s{source.size, std::vector<tf::GridValue>(source.size / 2)};
  source.bins(std::span(s.bins).first(std::min(count, s.bins.size())));
  return s;
}

// Per layer, the grid points the blend takes it at, [from, to): it weights the others 0.
struct PointRange {
  std::size_t from = 0, to = 0;
};

std::vector<PointRange> taken_points(std::size_t layers, float fs) {
  const auto takes = tf::merge_takes(layers, fs);
  std::vector<PointRange> ranges(layers);
  for (std::size_t j = 0; j < layers && j < tf::MOST_LAYERS; ++j) {
    auto& r = ranges[j];
    for (std::size_t i = 0; i < takes.size(); ++i) {
      if (!takes[i][j]) continue;
      if (r.to == 0) r.from = i;
      r.to = i + 1;
    }
  }
  return ranges;
}

// The spectra of the sources: counts[j] bins of source j filled, every bin of those beyond.
template <class Source>
std::vector<LayerSpectrum> spectra_of(const std::vector<Source>& sources,
                                      std::span<const std::size_t> counts = {}) {
  std::vector<LayerSpectrum> out;
  out.reserve(sources.size());
  for (std::size_t j = 0; j < sources.size(); ++j)
    out.push_back(spectrum_of(sources[j], j < counts.size() ? counts[j] : SIZE_MAX));
  return out;
}

bool holds_data(const tf::Accumulator& acc) {
  return std::any_of(acc.weight.begin(), acc.weight.end(), [](float w) { return w > 0; });
}

// Whether the views and captures come from the accumulators rather than the live layers.
bool from_accumulators(const LayerSet& set, bool accumulating) {
  return accumulating && !set.accumulators.empty() && holds_data(set.accumulators.front());
}

// One grid list per layer over the points the blend takes it at, merged and calibrated. With
// cycles, each value's response is that of the layer's impulse response seen through the
// window, its confidence kept.
std::vector<tf::GridValue> curve(const std::vector<LayerSpectrum>& spectra,
                                 const std::vector<PointRange>& points, float cycles,
                                 std::span<const float> cal, float fs) {
  std::vector<std::vector<tf::GridValue>> grids;
  grids.reserve(spectra.size());
  const auto& f = tf::point_freq();
  for (std::size_t j = 0; j < spectra.size(); ++j) {
    const PointRange taken = j < points.size() ? points[j] : PointRange{};
    auto& grid = grids.emplace_back(trace::grid_of(spectra[j], fs, taken.from, taken.to));
    if (cycles > 0) {
      const std::vector<float> x = trace::impulse_of(spectra[j]);
      for (std::size_t i = taken.from; i < taken.to; ++i) grid[i].h = tf::windowed_at(x, fs, f[i], cycles);
    }
  }
  return tf::merge_cal(grids, cal, fs);
}

std::vector<float> coherences(const std::vector<tf::Point>& points) {
  std::vector<float> c;
  c.reserve(points.size());
  for (const auto& p : points) c.push_back(p.coherence);
  return c;
}

float mean_coherence(const std::vector<tf::Point>& points) {
  float sum = 0;
  std::size_t n = 0;
  for (const auto& p : points) {
    if (p.freq >= 40.0f && p.freq <= 16000.0f) {
      sum += p.coherence;
      ++n;
    }
  }
  return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

// The microphone's power spectrum in dB re full scale on the grid, calibrated.
std::vector<tf::Point> mic_spectrum(const tf::TransferFunction& layer, std::span<const float> cal) {
  const std::vector<float> power = tf::band_powers(layer.syy, layer.size, layer.fs);
  float window_power = 0;
  for (const float w : layer.window) window_power += w * w;
  const float scale = window_power * static_cast<float>(layer.size) / 2.0f;
  const auto& f = tf::point_freq();
  std::vector<tf::Point> out(tf::GRID_POINTS);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float ratio = power[i] / scale;
    const float level = 10.0f * std::log10(std::isnan(ratio) ? 1e-12f : std::max(ratio, 1e-12f));
    out[i] = {f[i], level - (i < cal.size() ? cal[i] : 0.0f), 0.0f, 1.0f};
  }
  return out;
}

}  // namespace

Views build_views(const LayerSet& set, bool accumulating, float cycles, std::span<const float> cal,
                  std::uint32_t fs) {
  Views v;
  if (set.layers.empty()) return v;
  const auto rate = static_cast<float>(fs);
  const bool from_acc = from_accumulators(set, accumulating);
  // Each layer's spectrum only as far as its grid points read it; whole where an impulse
  // response is taken from it.
  const std::vector<PointRange> points = taken_points(set.layers.size(), rate);
  std::vector<std::size_t> counts(set.layers.size(), SIZE_MAX);
  if (!(cycles > 0))
    for (std::size_t j = 0; j < counts.size(); ++j)
      counts[j] = trace::grid_bins(set.layers[j].size, rate, points[j].to);
  std::vector<std::size_t> acc_counts = counts;
  (from_acc ? acc_counts : counts).front() = SIZE_MAX;
  const std::vector<LayerSpectrum> live = spectra_of(set.layers, counts);
  std::vector<LayerSpectrum> accumulated;
  if (accumulating) accumulated = spectra_of(set.accumulators, acc_counts);

  v.points = tf::points_of(curve(live, points, cycles, cal, rate));
  if (accumulating) {
    const std::vector<tf::GridValue> merged = curve(accumulated, points, cycles, cal, rate);
    v.accumulated = tf::points_of(merged);
    std::vector<float> confidence;
    for (const auto& g : merged) confidence.push_back(g.c);
    v.fill = wire::octave_fill(confidence);
  }
  v.coherence = mean_coherence(accumulating ? v.accumulated : v.points);

  const LayerSpectrum& longest = from_acc ? accumulated.front() : live.front();
  const std::vector<float> envelope =
      tf::confident_envelope(longest.n, longest.bins, coherences(from_acc ? v.accumulated : v.points), rate);
  v.ir_ms = tf::ir_span_ms(envelope, rate);
  auto shown = tf::ir_display(envelope, rate, v.ir_ms);
  v.ir = std::move(shown.view);
  v.arrivals = std::move(shown.arrivals);

  v.spectrum = mic_spectrum(set.layers.front(), cal);
  v.harmonics = set.layers.front().harmonics;
  return v;
}

trace::Trace capture(const LayerSet& set, bool accumulating, std::string name, std::uint32_t fs,
                     std::uint64_t delay, std::span<const float> cal, float gate) {
  const std::vector<LayerSpectrum> spectra =
      from_accumulators(set, accumulating) ? spectra_of(set.accumulators) : spectra_of(set.layers);
  return trace::Trace::from_layers(std::move(name), fs, delay, spectra, cal, gate);
}

}  // namespace engine::analyzer
