#pragma once
// A strip filter's response in double precision, written from its definition.
#include <algorithm>
#include <cmath>
#include <complex>

#include "src/engine/design/filter.hpp"
#include "tests/engine/eqfit/reference_responses.hpp"

namespace reference {

// The filter from its definition: Butterworth poles, the high-pass by s -> 1/s, Linkwitz-Riley
// as a squared Butterworth of half the order, the three Galileo shapes in x = f / hz.
inline Cd filter(const engine::design::Filter& flt, bool low_pass, double f) {
  const double x = f / flt.hz;
  const Cd sx(0.0, x);
  const int n = std::max(flt.slope_db / 6, 1);
  auto quad = [](Cd s, double q) { return s * s + s / q + 1.0; };
  const Cd sa = sx / 1.03;
  switch (flt.kind) {
    case engine::design::FilterKind::Butterworth:
      return reference::butterworth(n, low_pass ? sx : 1.0 / sx);
    case engine::design::FilterKind::LinkwitzRiley: {
      const Cd h = reference::butterworth(std::max(n / 2, 1), low_pass ? sx : 1.0 / sx);
      return h * h;
    }
    case engine::design::FilterKind::GalileoHp:
      return sa * sa / quad(sa, 0.91);
    case engine::design::FilterKind::GalileoLp:
      return quad(sx / 3.1, 2.2) / (quad(sa, 0.91) * (1.0 + sx / 3.3));
    case engine::design::FilterKind::GalileoElliptic:
      return quad(sx / 0.33, 2.7) / quad(sa, 0.91) * std::pow(0.33 / 1.03, 2.0);
  }
  return 1.0;
}

}  // namespace reference
