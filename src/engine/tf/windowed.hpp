#pragma once
// Frequency-dependent windowing: the response of an impulse response at one
// frequency seen through a window a fixed number of periods long.

#include <complex>
#include <span>

namespace engine::tf {

// Sum of w(j) x[j mod L] e^(-2 pi i f j / fs) for j from -1 ms to W - 1, where
// W = fs * min(cycles, 34) / f samples (2 ... L / 2; NaN cycles count as 34) and w is
// flat over the first half and a falling half cosine over the second.
// An impulse response shorter than 4 samples gives 0.
std::complex<float> windowed_at(std::span<const float> x, float fs, float f, float cycles);

}  // namespace engine::tf
