#pragma once
// |z| of a single-precision complex value without the cost of a hypot call.

#include <cmath>
#include <complex>
#include <span>

#include "src/engine/tf/records.hpp"

namespace engine::tf {

// Bit for bit what std::abs (the C library's hypotf) gives: for finite parts the float
// products are exact in double, so one rounded sum and root match it, with no overflow
// or underflow on the way; non-finite parts take the library's rules.
inline float magnitude(std::complex<float> z) {
  const double re = z.real();
  const double im = z.imag();
  if (!std::isfinite(re) || !std::isfinite(im)) return std::abs(z);
  return static_cast<float>(std::sqrt(re * re + im * im));
}

// magnitude() of every value (of every response, for grid values) into `out`, in loops that
// vectorise; out.size() values are read.
void magnitudes(std::span<const std::complex<float>> z, std::span<float> out);
void magnitudes(std::span<const GridValue> v, std::span<float> out);

}  // namespace engine::tf
