#include "src/engine/eqfit/shaping.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace engine::eqfit {

Shaping Shaping::nominal(ShapingModel model) {
  Shaping s;
  s.model = model;
  if (model == ShapingModel::Callisto) {
    s.hz = {62.0f, 250.0f, 1000.0f, 4000.0f};
    s.slope_db = {12, 12, 12, 12};
  }
  return s;
}

void Shaping::clamp() {
  for (float& g : gain_db)
    if (!std::isnan(g)) g = std::clamp(g, -15.0f, 12.0f);

  // A third of an octave between knees; the powers by repeated single-precision products,
  // so the highest knees land on the same values every processor export expects.
  constexpr float third = 1.259921f;
  const std::size_t count = model == ShapingModel::Callisto ? 4 : 3;
  for (std::size_t i = 0; i < count; ++i) {
    const float lo = i == 0 ? 20.0f : hz[i - 1] * third;
    float room = 1.0f;
    for (std::size_t k = i + 1; k < count; ++k) room *= third;
    const float hi = std::max(20000.0f / room, lo);
    // A knee that is not a number would break the order: it takes the lowest place it may.
    const float x = std::isnan(hz[i]) ? lo : hz[i];
    hz[i] = std::min(std::max(x, lo), hi);
  }
}

}  // namespace engine::eqfit
