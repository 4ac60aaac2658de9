#pragma once
// Complex helpers for the design responses: a quotient without the library's slow scaling path
// (these run for every grid point of every trial move of the fit), the Butterworth pole product
// shared by the strip filters and the Callisto shaping, and an element's level in dB.
#include <algorithm>
#include <cmath>
#include <complex>

namespace engine::eqfit {

using Cf = std::complex<float>;

// a / b by the textbook formula; only values it cannot form (overflow) take the library's path.
inline Cf divide(Cf a, Cf b) {
  const float n = b.real() * b.real() + b.imag() * b.imag();
  const Cf q{(a.real() * b.real() + a.imag() * b.imag()) / n,
             (a.imag() * b.real() - a.real() * b.imag()) / n};
  if (std::isfinite(q.real()) && std::isfinite(q.imag())) return q;
  return a / b;
}

// 1 / prod_k (s - p_k) over the n Butterworth poles p_k = e^(j pi (n - 1 + 2k) / 2n), k = 1 ... n:
// 1 at s = 0 and -3.01 dB at |s| = 1 on the imaginary axis.
Cf butterworth(int n, Cf s);

// An element's level: 20 log10(max(|H|, 1e-9)) dB.
inline float level_db(Cf h) { return 20.0f * std::log10(std::max(std::abs(h), 1e-9f)); }

}  // namespace engine::eqfit
