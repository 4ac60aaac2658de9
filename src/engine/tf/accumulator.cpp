#include "src/engine/tf/accumulator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::tf {

Accumulator::Accumulator(std::size_t n, float coherence_threshold, float full_weight)
    : sum(n / 2), power(n / 2), weight(n / 2), size(n), threshold(coherence_threshold), target(full_weight) {}

void Accumulator::add(const TransferFunction& layer, std::size_t repeats) {
  if (repeats == 0) return;
  const std::size_t bins = std::min(sum.size(), layer.size / 2);
  const float r = static_cast<float>(repeats);
  const auto n = static_cast<std::int64_t>(std::max<std::size_t>(size, 1));
  const float m = layer.averaged();
  for (std::size_t k = 0; k < bins; ++k) {
    auto [h, c] = layer.bin(k, m);
    if (!(c >= threshold)) continue;  // also refuses a NaN coherence
    if (shift != 0) {
      // k * shift taken modulo n first keeps the angle exact for large bins.
      const std::int64_t turns = (static_cast<std::int64_t>(k) * shift) % n;
      const double phase = 2.0 * std::numbers::pi * static_cast<double>(turns) / static_cast<double>(n);
      h *= std::complex<float>(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
    }
    const float h2 = h.real() * h.real() + h.imag() * h.imag();
    if (!std::isfinite(h2)) continue;
    const float w = c * r;
    sum[k] += std::complex<float>(w * h.real(), w * h.imag());
    power[k] += w * h2;
    weight[k] += w;
  }
}

GridValue Accumulator::bin(std::size_t k) const {
  if (k >= weight.size()) return {};
  const float w = weight[k];
  if (!(w > 0)) return {};
  const std::complex<float> v = sum[k] / w;
  const float a = std::sqrt(power[k] / w);
  const float len = std::abs(v);
  const std::complex<float> h = len > 0 ? v / len * a : std::complex<float>{a, 0.0f};
  return {h, std::min(w / target, 1.0f)};
}

void Accumulator::clear() {
  std::fill(sum.begin(), sum.end(), std::complex<float>{});
  std::fill(power.begin(), power.end(), 0.0f);
  std::fill(weight.begin(), weight.end(), 0.0f);
  shift = 0;
}

}  // namespace engine::tf
