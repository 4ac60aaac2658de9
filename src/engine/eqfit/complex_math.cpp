/*
 * Builds the Butterworth response by dividing 1 by one pole factor at a time; n = 2 puts poles at
 * 135 and 225 degrees.
 */
#include "src/engine/eqfit/complex_math.hpp"

#include <numbers>

namespace engine::eqfit {

Cf butterworth(int n, Cf s) {
  Cf v{1.0f, 0.0f};
  const float pi = std::numbers::pi_v<float>;
  for (int k = 1; k <= n; ++k) {
    const float theta = pi * static_cast<float>(n - 1 + 2 * k) / static_cast<float>(2 * n);
    v = divide(v, s - Cf{std::cos(theta), std::sin(theta)});
  }
  return v;
}

}  // namespace engine::eqfit
