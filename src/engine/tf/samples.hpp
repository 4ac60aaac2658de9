#pragma once
// Turning a time in samples (a float product such as fs * 0.002) into a count.

#include <cstddef>
#include <limits>

namespace engine::tf {

// Stored impulse responses start this long before time zero, and windowed views read
// from there, to keep a response that starts slightly early.
inline constexpr float LEAD_S = 0.001f;

// Whole samples in x, truncated; 0 for negative or NaN, saturating for huge values.
inline std::size_t whole_samples(double x) {
  if (!(x > 0)) return 0;
  constexpr double top = static_cast<double>(std::numeric_limits<std::size_t>::max() / 2);
  return x >= top ? static_cast<std::size_t>(top) : static_cast<std::size_t>(x);
}

}  // namespace engine::tf
