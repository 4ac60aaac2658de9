#pragma once
// What a strip does to a trace apart from its EQ: shared by the processed trace and the sum.
#include <complex>
#include <span>

#include "src/engine/design/source.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::design {

// 10^(gain / 20), negated when the polarity is inverted.
float amplitude(const Source& strip);

// The high-pass times the low-pass at `f` Hz.
std::complex<float> filters_at(const Source& strip, float f);

// e^(-j 2 pi f seconds): a positive delay lags the phase in proportion to frequency.
std::complex<float> lag(float f, float seconds);

// The values a trace shows on the grid: its windowed values when it holds them, else `h`.
std::span<const trace::Complex> grid_values(const trace::Trace& trace);

}  // namespace engine::design
