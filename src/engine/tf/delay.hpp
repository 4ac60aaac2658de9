#pragma once
// Propagation delay between reference and microphone, from raw samples or from
// a response known only on the display grid.

#include <complex>
#include <cstddef>
#include <optional>
#include <span>

namespace engine::tf {

struct FoundDelay {
  std::size_t samples = 0;  // the microphone lags the reference by this much
  float quality = 0;        // peak / rms of the deconvolved response; trusted above 6
  friend bool operator==(const FoundDelay&, const FoundDelay&) = default;
};

// Searches lags 0 ... min(fs / 2, L - 1) of the regularised deconvolution of the last
// L = min(sizes) samples. The first local maximum reaching 70 % of the peak wins, so
// an early direct sound beats a stronger later reflection. Nothing for short
// (fewer than 3 samples), silent input or a sample rate below 4 Hz.
std::optional<FoundDelay> find_delay(std::span<const float> mic, std::span<const float> ref, float fs);

// Bulk delay in seconds (-0.05 ... 0.5) of 240 grid values, from the phase steps between
// neighbouring points within 30 dB of the largest; 0 for a zero or non-finite response.
float bulk_delay(std::span<const std::complex<float>> grid);

}  // namespace engine::tf
