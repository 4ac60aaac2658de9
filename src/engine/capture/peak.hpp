#pragma once
// The largest magnitude in a block of converted samples, once per callback.
#include <cstddef>

namespace engine::capture {

// Largest |x[i]| for i < n (0 when n is 0). The samples must be finite, as conversion
// makes them.
float peak_of(const float* x, std::size_t n);

}  // namespace engine::capture
