#pragma once
// Signed delays in samples from float products such as ms / 1000 * fs.
#include <cmath>
#include <cstdint>

namespace engine::align {

// Beyond any delay a search could try; a huge product saturates here instead of overflowing.
inline constexpr double MOST_SAMPLES = 4.0e15;

// x truncated towards zero; 0 for NaN, saturating for huge values.
inline std::int64_t trunc_samples(double x) {
  if (std::isnan(x)) return 0;
  if (x >= MOST_SAMPLES) return static_cast<std::int64_t>(MOST_SAMPLES);
  if (x <= -MOST_SAMPLES) return -static_cast<std::int64_t>(MOST_SAMPLES);
  return static_cast<std::int64_t>(x);
}

// x rounded to the nearest integer, halves away from zero; 0 for NaN, saturating.
inline std::int64_t round_samples(double x) { return trunc_samples(std::round(x)); }

}  // namespace engine::align
