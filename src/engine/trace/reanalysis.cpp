// Re-analysis of a trace from its layers: grid values from FFT bins, quantised impulse
// responses, and grid values recomputed under a frequency-dependent window.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <span>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/magnitude.hpp"
#include "src/engine/tf/merge.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/samples.hpp"
#include "src/engine/tf/windowed.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::trace {

namespace {

using C = std::complex<float>;

}  // namespace

// The circular impulse response of a spectrum whose DC and Nyquist bins are left out: the
// inverse of its one-sided half, real.
std::vector<float> impulse_of(const LayerSpectrum& layer) {
  const auto n = static_cast<std::size_t>(layer.n);
  tf::plan::Buffer buf(n / 2 + 1);
  for (std::size_t k = 1; k < n / 2; ++k) buf[k] = layer.bins[k].h;
  tf::plan::RealBuffer out(n);
  tf::plan::best(n, tf::plan::Direction::RealInverse)->execute(buf, out);
  std::vector<float> x(n);
  const auto scale = static_cast<float>(n);
  for (std::size_t t = 0; t < n; ++t) x[t] = out[t] / scale;
  return x;
}

namespace {

C unit(C z) {
  const float m = tf::magnitude(z);
  return m > 0 ? z / m : C{};
}

// Bin index for a frequency: df-relative position rounded half away from zero.
std::size_t bin_at(float hz, float df) {
  return static_cast<std::size_t>(std::max(std::round(hz / df), 0.0f));
}

// The bins grid point i reads in a layer of top + 1 bins, df Hz apart: its band [first, last]
// for the means, and k0, k1 with the share t of k1 for the phase.
struct PointBins {
  std::size_t first, last, k0, k1;
  float t;
};

PointBins point_bins(std::size_t i, std::size_t top, float df) {
  const auto& f = tf::point_freq();
  const float lo = i == 0 ? f[i] : std::sqrt(f[i - 1] * f[i]);
  const float hi = i + 1 == tf::GRID_POINTS ? f[i] : std::sqrt(f[i] * f[i + 1]);
  PointBins p{};
  const std::size_t a = bin_at(lo, df);
  p.first = a == 0 ? 1 : std::min(a, top);
  const std::size_t b = bin_at(hi, df);
  p.last = b < p.first ? p.first : std::min(b, top);
  const float x = std::clamp(f[i] / df, 1.0f, static_cast<float>(top));
  p.k0 = static_cast<std::size_t>(x);
  p.k1 = std::min(p.k0 + 1, top);
  p.t = x - static_cast<float>(p.k0);
  return p;
}

}  // namespace

std::size_t grid_bins(std::uint64_t n, float fs, std::size_t to) {
  to = std::min(to, tf::GRID_POINTS);
  if (to == 0 || n < 4) return 0;
  const auto top = static_cast<std::size_t>(n / 2 - 1);
  // Every bound grows with the point: the last point reads the highest bins.
  const PointBins p = point_bins(to - 1, top, fs / static_cast<float>(n));
  return std::max(p.last, p.k1) + 1;
}

std::vector<tf::GridValue> grid_of(const LayerSpectrum& layer, float fs, std::size_t from, std::size_t to) {
  std::vector<tf::GridValue> out(tf::GRID_POINTS);
  to = std::min(to, tf::GRID_POINTS);
  if (from >= to || layer.n < 4) return out;
  const std::size_t top = static_cast<std::size_t>(layer.n / 2 - 1);
  const float df = fs / static_cast<float>(layer.n);
  // The bands of the points follow each other upwards: the magnitudes of the bins they cover
  // are taken once, in a loop that vectorises.
  const std::size_t low = point_bins(from, top, df).first;
  const std::size_t high = point_bins(to - 1, top, df).last;
  std::vector<float> magnitudes(high + 1 - low);
  tf::magnitudes(std::span(layer.bins).subspan(low, magnitudes.size()), magnitudes);
  for (std::size_t i = from; i < to; ++i) {
    const PointBins p = point_bins(i, top, df);
    double magnitude = 0;
    double coherence = 0;
    for (std::size_t k = p.first; k <= p.last; ++k) {
      magnitude += magnitudes[k - low];
      coherence += layer.bins[k].c;
    }
    const auto count = static_cast<double>(p.last - p.first + 1);

    const C b0 = layer.bins[p.k0].h;
    const C b1 = layer.bins[p.k1].h;
    const C v = (1.0f - p.t) * unit(b0) + p.t * unit(b1);
    // Where the two directions nearly cancel, the nearer bin's phase stands.
    const float phase = tf::magnitude(v) >= 0.5f ? std::arg(v) : std::arg(p.t < 0.5f ? b0 : b1);

    out[i] = {std::polar(static_cast<float>(magnitude / count), phase),
              static_cast<float>(coherence / count)};
  }
  return out;
}

namespace {

// The last millisecond before time zero and the first half of the response, as 16-bit
// samples scaled so the peak is +-32767.
Layer quantise(const std::vector<float>& x, float fs) {
  const std::size_t n = x.size();
  const std::size_t pre = tf::whole_samples(fs * tf::LEAD_S);
  std::vector<float> kept;
  kept.reserve(n / 2 + pre);
  kept.insert(kept.end(), x.end() - static_cast<std::ptrdiff_t>(pre), x.end());
  kept.insert(kept.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n / 2));
  float peak = 0;
  for (const float s : kept) peak = std::max(peak, std::abs(s));
  const float scale = std::max(peak, std::numeric_limits<float>::min()) / 32767.0f;
  Layer layer{n, scale, {}};
  layer.ir.reserve(kept.size());
  for (const float s : kept) {
    // A NaN sample (from non-finite bins of a file) has no 16-bit value: store silence.
    const float q = std::round(s / scale);
    layer.ir.push_back(std::isnan(q) ? 0 : static_cast<std::int16_t>(std::clamp(q, -32768.0f, 32767.0f)));
  }
  return layer;
}

}  // namespace

Trace Trace::from_layers(std::string name, std::uint32_t fs, std::uint64_t delay_samples,
                         std::span<const LayerSpectrum> layers, std::span<const float> cal, float gate) {
  const auto rate = static_cast<float>(fs);
  std::vector<std::vector<tf::GridValue>> grids;
  std::vector<Layer> quantised;
  grids.reserve(layers.size());
  quantised.reserve(layers.size());
  for (const auto& layer : layers) {
    grids.push_back(grid_of(layer, rate));
    quantised.push_back(quantise(impulse_of(layer), rate));
  }
  const std::vector<tf::GridValue> merged = tf::merge_cal(grids, cal, rate);
  Trace t = make(std::move(name), fs, delay_samples, merged, gate);
  t.layers = std::move(quantised);
  t.cal.assign(cal.begin(), cal.end());
  t.render_ir();
  return t;
}

std::vector<Complex> windowed(const Trace& trace, float cycles) {
  if (cycles <= 0.0f || trace.layers.empty()) return {};
  const auto rate = static_cast<float>(trace.fs);
  const auto& f = tf::point_freq();
  std::vector<std::vector<tf::GridValue>> grids;
  grids.reserve(trace.layers.size());
  const auto takes = tf::merge_takes(trace.layers.size(), rate);
  for (std::size_t j = 0; j < trace.layers.size(); ++j) {
    const std::vector<float> x = unfold(trace.layers[j], rate);
    auto& grid = grids.emplace_back(tf::GRID_POINTS);
    for (std::size_t i = 0; i < tf::GRID_POINTS; ++i) {
      const bool taken = takes[i][j];
      grid[i] = {taken ? tf::windowed_at(x, rate, f[i], cycles) : std::complex<float>{}, trace.confidence[i]};
    }
  }
  const std::vector<tf::GridValue> merged = tf::merge_cal(grids, trace.cal, rate);
  std::vector<Complex> out;
  out.reserve(merged.size());
  for (const auto& v : merged) out.emplace_back(v.h.real(), v.h.imag());
  return out;
}

}  // namespace engine::trace
