#pragma once
// Giving a band list a wanted length.
#include <cstddef>
#include <vector>

#include "src/engine/eqfit/band.hpp"

namespace engine::eqfit {

// Cuts the list to `count` bands, or extends it with the default bands j = size ... count - 1 of
// a `count`-band layout: 40 * 400^((j + 0.5) / count) Hz, 0 dB, Q 2, peak, off.
void resize_bands(std::vector<Band>& bands, std::size_t count);

}  // namespace engine::eqfit
