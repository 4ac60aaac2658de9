#pragma once
// Integrating a power spectrum into one band around each display-grid frequency.

#include <cstddef>
#include <span>
#include <vector>

namespace engine::tf {

// 240 band powers in the spectrum's unit. Each bin, covering (k +- 0.5) fs / n,
// contributes the fraction of it that lies inside the band; the DC bin never does.
// The spectrum needs n / 2 values; n below 4 or a shorter spectrum gives 240 zeros.
std::vector<float> band_powers(std::span<const float> spectrum, std::size_t n, float fs);

}  // namespace engine::tf
