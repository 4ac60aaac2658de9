#include "src/engine/capture/peak.hpp"

#include <algorithm>
#include <cmath>

namespace engine::capture {

// Built with finite-only maths and without signed zeros (see CMakeLists.txt): with both, a
// running maximum is a vector maximum the compiler may reorder; neither changes the result
// for finite samples, whose magnitudes carry no sign.
float peak_of(const float* x, std::size_t n) {
  // Sixteen running maxima: four vector chains, so each maximum need not wait for the last.
  float lanes[16] = {};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (std::size_t j = 0; j < 16; ++j) lanes[j] = std::max(lanes[j], std::fabs(x[i + j]));
  float peak = 0;
  for (; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
  for (const float lane : lanes) peak = std::max(peak, lane);
  return peak;
}

}  // namespace engine::capture
