#include "src/engine/eqfit/resize_bands.hpp"

#include <cmath>

namespace engine::eqfit {

void resize_bands(std::vector<Band>& bands, std::size_t count) {
  if (bands.size() > count) bands.resize(count);
  // Spread evenly on a log scale from 40 Hz to 16 kHz, in single precision.
  for (std::size_t j = bands.size(); j < count; ++j) {
    const float hz = 40.0f * std::pow(400.0f, (static_cast<float>(j) + 0.5f) / static_cast<float>(count));
    bands.push_back({hz, 0.0f, 2.0f, false, BandKind::Peak});
  }
}

}  // namespace engine::eqfit
