// The processor shaping as the two families build it: Galileo from complementary first-order
// splits, Callisto from a chain of Butterworth shelves.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "src/engine/eqfit/complex_math.hpp"
#include "src/engine/eqfit/shaping.hpp"

namespace engine::eqfit {

namespace {

bool valid(float v) { return std::isfinite(v) && v > 0.0f; }

float amplitude(float db) {
  return std::isnan(db) ? 1.0f : std::pow(10.0f, std::clamp(db, -60.0f, 60.0f) / 20.0f);
}

// Band i takes the part below crossover i (a first-order low-pass L_i) of what the crossovers
// below it passed on. Summed as steps from the lowest band: the same response, exactly flat when
// neighbouring gains are equal.
Cf galileo(const Shaping& s, const std::array<float, 5>& g, float f) {
  Cf pass{1.0f, 0.0f};
  Cf h{g[3], 0.0f};
  int below = -1;  // the band of the last valid crossover
  for (std::size_t i = 0; i < 3; ++i) {
    if (!valid(s.hz[i])) continue;
    const Cf low = divide({1.0f, 0.0f}, {1.0f, f / s.hz[i]});
    if (below < 0)
      h = {g[i], 0.0f};
    else
      h += (g[i] - g[below]) * pass;
    pass *= Cf{1.0f, 0.0f} - low;
    below = static_cast<int>(i);
  }
  if (below >= 0) h += (g[3] - g[below]) * pass;
  return h;
}

Cf callisto(const Shaping& s, const std::array<float, 5>& g, float f) {
  Cf h{g[0], 0.0f};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!valid(s.hz[i])) continue;
    const int n = s.slope_db[i] < 6 ? 1 : std::min(s.slope_db[i] / 6, 4);
    const float rho = std::pow(g[i + 1] / g[i], 1.0f / static_cast<float>(n));
    // The first and third steps end at their crossover, the second and fourth start there.
    const bool ends_here = i % 2 == 0;
    const float a = ends_here ? std::min(rho, 1.0f) : std::max(rho, 1.0f);
    const float b = ends_here ? std::min(1.0f / rho, 1.0f) : std::max(1.0f / rho, 1.0f);
    const Cf sv{0.0f, f / s.hz[i]};
    h *= divide(butterworth(n, sv / a), butterworth(n, sv / b));
  }
  return h;
}

}  // namespace

std::complex<float> Shaping::response(float f) const {
  if (!(f > 0.0f) || !on) return {1.0f, 0.0f};
  std::array<float, 5> g{};
  std::transform(gain_db.begin(), gain_db.end(), g.begin(), amplitude);
  return model == ShapingModel::Callisto ? callisto(*this, g, f) : galileo(*this, g, f);
}

}  // namespace engine::eqfit
