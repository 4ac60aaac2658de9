// Strip filters as analog prototypes: Butterworth and Linkwitz-Riley of any order, and the three
// fixed shapes of the Galileo processors.
#include <algorithm>
#include <cmath>

#include "src/engine/design/filter.hpp"
#include "src/engine/eqfit/complex_math.hpp"

namespace engine::design {

namespace {

using eqfit::Cf;
using eqfit::divide;

// s^2 + s / q + 1
Cf quadratic(Cf s, float q) { return s * s + s / q + Cf{1.0f, 0.0f}; }

Cf galileo(FilterKind kind, float x) {
  const Cf sa{0.0f, x / 1.03f};
  const Cf a = divide({1.0f, 0.0f}, quadratic(sa, 0.91f));
  switch (kind) {
    case FilterKind::GalileoHp:
      return sa * sa * a;
    case FilterKind::GalileoLp: {
      const Cf sb{0.0f, x / 3.3f};
      const Cf sc{0.0f, x / 3.1f};
      return a * divide({1.0f, 0.0f}, Cf{1.0f, 0.0f} + sb) * quadratic(sc, 2.2f);
    }
    default:
      break;
  }
  // Elliptic: a pair of zeros at 0.33 x the corner; (0.33 / 1.03)^2 brings the top back to 1.
  constexpr float top = 0.32038838f;
  const Cf sd{0.0f, x / 0.33f};
  return a * quadratic(sd, 2.7f) * top * top;
}

}  // namespace

std::complex<float> Filter::response(bool low_pass, float f) const {
  if (!(f > 0.0f) || !on || !std::isfinite(hz) || !(hz > 0.0f)) return {1.0f, 0.0f};
  const float x = f / hz;
  if (kind != FilterKind::Butterworth && kind != FilterKind::LinkwitzRiley) return galileo(kind, x);
  // The high-pass is the low-pass prototype with s replaced by 1 / s.
  const Cf s{0.0f, low_pass ? x : -1.0f / x};
  const int n = std::max(slope_db / 6, 1);
  if (kind == FilterKind::Butterworth) return eqfit::butterworth(n, s);
  const Cf half = eqfit::butterworth(std::max(n / 2, 1), s);
  return half * half;
}

}  // namespace engine::design
