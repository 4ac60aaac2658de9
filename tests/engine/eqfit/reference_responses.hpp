#pragma once
// Slow double-precision responses written from their definitions, as the yardstick for the
// single-precision code under test (which they share nothing with), and the comparison of a
// tested value with its reference in dB and degrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "src/engine/eqfit/band.hpp"
#include "src/engine/eqfit/shaping.hpp"

namespace reference {

using Cd = std::complex<double>;
constexpr double PI = std::numbers::pi;

// 1 / prod (s - p_k) over the n Butterworth poles on the left half of the unit circle.
inline Cd butterworth(int n, Cd s) {
  Cd den = 1.0;
  for (int k = 1; k <= n; ++k) den *= s - std::polar(1.0, PI * (2.0 * k + n - 1) / (2.0 * n));
  return 1.0 / den;
}

inline Cd band(const engine::eqfit::Band& b, double f) {
  const double a = std::pow(10.0, std::clamp(static_cast<double>(b.gain_db), -60.0, 60.0) / 40.0);
  const double q = b.q;
  const Cd s(0.0, f / b.hz);
  switch (b.kind) {
    case engine::eqfit::BandKind::Peak:
      return (s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0);
    case engine::eqfit::BandKind::LowShelf:
      return a * (s * s + s * std::sqrt(a) / q + a) / (a * s * s + s * std::sqrt(a) / q + 1.0);
    case engine::eqfit::BandKind::HighShelf:
      return a * (a * s * s + s * std::sqrt(a) / q + 1.0) / (s * s + s * std::sqrt(a) / q + a);
  }
  return 1.0;
}

inline Cd shaping(const engine::eqfit::Shaping& sh, double f) {
  double g[5];
  for (int i = 0; i < 5; ++i) g[i] = std::pow(10.0, static_cast<double>(sh.gain_db[i]) / 20.0);
  if (sh.model == engine::eqfit::ShapingModel::Galileo) {
    // Each crossover hands the part below it (a first-order low-pass) to its band.
    Cd rest = 1.0, sum = 0.0;
    for (int i = 0; i < 3; ++i) {
      if (!(sh.hz[i] > 0) || !std::isfinite(sh.hz[i])) continue;  // a crossover that is not there
      const Cd low = 1.0 / (1.0 + Cd(0.0, f / sh.hz[i]));
      sum += g[i] * rest * low;
      rest *= 1.0 - low;
    }
    return sum + g[3] * rest;
  }
  Cd h = g[0];
  for (int i = 0; i < 4; ++i) {
    const int n = sh.slope_db[i] < 6 ? 1 : std::min(sh.slope_db[i] / 6, 4);
    const double rho = std::pow(g[i + 1] / g[i], 1.0 / n);
    const double a = i % 2 == 0 ? std::min(rho, 1.0) : std::max(rho, 1.0);
    const double b = i % 2 == 0 ? std::min(1.0 / rho, 1.0) : std::max(1.0 / rho, 1.0);
    const Cd s(0.0, f / sh.hz[i]);
    h *= butterworth(n, s / a) / butterworth(n, s / b);
  }
  return h;
}

inline double db(Cd h) { return 20.0 * std::log10(std::abs(h)); }

// Within 0.01 dB and 0.1 degree of the reference.
inline void expect_near(std::complex<float> got, Cd want, const std::string& what) {
  const Cd g(got.real(), got.imag());
  EXPECT_NEAR(db(g), db(want), 0.01) << what;
  const double turn = std::remainder(std::arg(g) - std::arg(want), 2.0 * PI) * 180.0 / PI;
  EXPECT_NEAR(turn, 0.0, 0.1) << what;
}

}  // namespace reference
