/*
 * Expands a layer's stored 16-bit impulse response into n scaled floats, its lead before time zero
 * wrapped to the end.
 */
#include "src/engine/tf/samples.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::trace {

std::vector<float> unfold(const Layer& layer, float fs) {
  const auto n = static_cast<std::size_t>(layer.n);
  std::vector<float> x(n);
  const std::size_t pre = tf::whole_samples(fs * tf::LEAD_S) % n;
  std::size_t index = n - pre;
  for (const std::int16_t s : layer.ir) {
    // Checked before the write because a lead of 0 starts index at n.
    if (index == n) index = 0;
    x[index++] = layer.scale * static_cast<float>(s);
  }
  return x;
}

}  // namespace engine::trace
