#include "src/engine/tf/accumulator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "src/engine/tf/magnitude.hpp"

namespace engine::tf {

Accumulator::Accumulator(std::size_t n, float coherence_threshold, float full_weight)
    : sum(n / 2), power(n / 2), weight(n / 2), size(n), threshold(coherence_threshold), target(full_weight) {}

void Accumulator::turn_for(std::int64_t s) {
  const auto n = static_cast<std::int64_t>(std::max<std::size_t>(size, 1));
  if (roots_.empty()) {
    // e^(i 2 pi t / n) for every whole t: the turn of any bin under any shift is one of them.
    roots_.resize(static_cast<std::size_t>(n));
    for (std::int64_t t = 0; t < n; ++t) {
      const double phase = 2.0 * std::numbers::pi * static_cast<double>(t) / static_cast<double>(n);
      roots_[static_cast<std::size_t>(t)] = {static_cast<float>(std::cos(phase)),
                                             static_cast<float>(std::sin(phase))};
    }
  }
  rotation_.resize(sum.size());
  for (std::size_t k = 0; k < rotation_.size(); ++k) {
    // k * shift taken modulo n first keeps the angle exact for large bins; a negative
    // remainder turns the other way (cosine even, sine odd).
    const std::int64_t turns = (static_cast<std::int64_t>(k) * s) % n;
    const std::complex<float> root = roots_[static_cast<std::size_t>(turns < 0 ? -turns : turns)];
    rotation_[k] = turns < 0 ? std::conj(root) : root;
  }
  rotation_shift_ = s;
}

namespace {

// What one add reads: a layer's averages, the turn per bin, the factors of the add.
struct Inputs {
  const float* sxx;
  const float* syy;
  const float* sxy;    // interleaved complex
  const float* gated;  // interleaved complex
  const float* turn;   // interleaved complex
  float floor;
  float m;
  float threshold;
  float repeats;
};

// TransferFunction::bin for bins [from, to), with selects in place of its early
// returns and of the skipped bins so the loop vectorises; the arithmetic is the same.
template <bool Gated, bool Turned>
void accumulate(const Inputs& in, std::size_t from, std::size_t to, float* __restrict sum,
                float* __restrict power, float* __restrict weight) {
  const float* __restrict xx = in.sxx;
  const float* __restrict yy = in.syy;
  const float* __restrict xy = in.sxy;
  const float* __restrict gated = in.gated;
  const float* __restrict turn = in.turn;
  const float floor = in.floor;
  const float m = in.m;
  const bool biased = m > 1.0f;
  const float m1 = biased ? m - 1.0f : 1.0f;
  const float threshold = in.threshold;
  const float r = in.repeats;
  for (std::size_t k = from; k < to; ++k) {
    const float x = xx[k];
    const float y = yy[k];
    const bool live = !(y <= SILENT_POWER) & !(x <= floor);  // & keeps the loop branch-free
    const float inv_xy = 1.0f / (x * y);
    const float cr = xy[2 * k];
    const float ci = xy[2 * k + 1];
    // With m <= 1 the coherence is 0; m - 1 is then no divisor to trust, so m1 stands in.
    const float v = (m * ((cr * cr + ci * ci) * inv_xy) - 1.0f) / m1;
    float c = v < 0.0f ? 0.0f : (1.0f < v ? 1.0f : v);  // std::clamp, NaN passing through
    float hr;
    float hi;
    if constexpr (Gated) {
      hr = gated[2 * k];
      hi = gated[2 * k + 1];
    } else {
      const float inv_x = y * inv_xy;
      hr = cr * inv_x;
      hi = ci * inv_x;
    }
    c = biased ? c : 0.0f;
    if constexpr (Turned) {
      const float tr = turn[2 * k];
      const float ti = turn[2 * k + 1];
      const float pr = hr * tr - hi * ti;
      hi = hr * ti + hi * tr;
      hr = pr;
    }
    const float h2 = hr * hr + hi * hi;
    // A bin without signal (bin() gives H = 0, coherence 0: it could only add zeros), a
    // NaN coherence and a non-finite response are left out.
    const bool taken = live & (c >= threshold) & (h2 <= std::numeric_limits<float>::max());
    const float w = c * r;
    sum[2 * k] += taken ? w * hr : 0.0f;
    sum[2 * k + 1] += taken ? w * hi : 0.0f;
    power[k] += taken ? w * h2 : 0.0f;
    weight[k] += taken ? w : 0.0f;
  }
}

template <bool Gated>
void accumulate(const Inputs& in, bool turned, std::size_t from, std::size_t to, float* sum, float* power,
                float* weight) {
  if (turned) {
    accumulate<Gated, true>(in, from, to, sum, power, weight);
  } else {
    accumulate<Gated, false>(in, from, to, sum, power, weight);
  }
}

}  // namespace

void Accumulator::add(const TransferFunction& layer, std::size_t repeats) {
  if (repeats == 0) return;
  const std::size_t bins = std::min(sum.size(), layer.size / 2);
  const bool turned = shift != 0;
  if (turned && (rotation_shift_ != shift || rotation_.size() != sum.size())) turn_for(shift);
  const Inputs in{layer.sxx.data(),
                  layer.syy.data(),
                  reinterpret_cast<const float*>(layer.sxy.data()),
                  reinterpret_cast<const float*>(layer.gated.data()),
                  reinterpret_cast<const float*>(rotation_.data()),
                  layer.floor,
                  layer.averaged(),
                  threshold,
                  static_cast<float>(repeats)};
  auto* s = reinterpret_cast<float*>(sum.data());
  const std::size_t gated = std::min(layer.gated.size(), bins);
  accumulate<true>(in, turned, 0, gated, s, power.data(), weight.data());
  accumulate<false>(in, turned, gated, bins, s, power.data(), weight.data());
}

namespace {

// Bin k of the average: the weighted vector average's direction with the weighted power
// average's magnitude. Inline in the loop over every bin a view build makes.
inline GridValue averaged(std::complex<float> s, float p, float w, float target) {
  if (!(w > 0)) return {};
  const std::complex<float> v = s / w;
  const float a = std::sqrt(p / w);
  const float len = magnitude(v);
  const std::complex<float> h = len > 0 ? v / len * a : std::complex<float>{a, 0.0f};
  return {h, std::min(w / target, 1.0f)};
}

}  // namespace

GridValue Accumulator::bin(std::size_t k) const {
  if (k >= weight.size()) return {};
  return averaged(sum[k], power[k], weight[k], target);
}

void Accumulator::bins(std::span<GridValue> out) const {
  const std::size_t n = std::min(out.size(), weight.size());
  const float* __restrict s = reinterpret_cast<const float*>(sum.data());
  const float* __restrict p = power.data();
  const float* __restrict w = weight.data();
  float* __restrict o = reinterpret_cast<float*>(out.data());
  static_assert(sizeof(GridValue) == 3 * sizeof(float));
  // averaged() with selects in place of its branches, so that the loop vectorises; the
  // arithmetic is the same. Its magnitude() is exact in double for finite parts: the bins
  // whose parts are not finite are made again by averaged() below.
  bool unusual = false;
  for (std::size_t k = 0; k < n; ++k) {
    const float wk = w[k];
    const bool held = wk > 0;
    const float vr = s[2 * k] / wk;
    const float vi = s[2 * k + 1] / wk;
    const float a = std::sqrt(p[k] / wk);
    const double dr = vr;
    const double di = vi;
    const float len = static_cast<float>(std::sqrt(dr * dr + di * di));
    const bool turned = len > 0;
    const float c = wk / target;
    o[3 * k] = held ? (turned ? vr / len * a : a) : 0.0f;
    o[3 * k + 1] = held ? (turned ? vi / len * a : 0.0f) : 0.0f;
    o[3 * k + 2] = held ? (1.0f < c ? 1.0f : c) : 0.0f;  // std::min(c, 1)
    const bool finite = (std::abs(vr) <= std::numeric_limits<float>::max()) &
                        (std::abs(vi) <= std::numeric_limits<float>::max());
    unusual |= held & !finite;
  }
  if (unusual)
    for (std::size_t k = 0; k < n; ++k)
      if (!std::isfinite(s[2 * k] / w[k]) || !std::isfinite(s[2 * k + 1] / w[k]))
        out[k] = averaged(sum[k], power[k], weight[k], target);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), GridValue{});
}

void Accumulator::clear() {
  std::fill(sum.begin(), sum.end(), std::complex<float>{});
  std::fill(power.begin(), power.end(), 0.0f);
  std::fill(weight.begin(), weight.end(), 0.0f);
  shift = 0;
}

}  // namespace engine::tf
