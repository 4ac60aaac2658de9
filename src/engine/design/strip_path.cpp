#include "src/engine/design/strip_path.hpp"

#include <cmath>
#include <numbers>

namespace engine::design {

float amplitude(const Source& strip) {
  const float a = std::pow(10.0f, strip.gain_db / 20.0f);
  return strip.invert ? -a : a;
}

std::complex<float> filters_at(const Source& strip, float f) {
  return strip.hp.response(false, f) * strip.lp.response(true, f);
}

std::complex<float> lag(float f, float seconds) {
  // The angle in double: at 20 kHz and 1 s it is over 10^5 radians, where a float's step is
  // already half a degree.
  const double angle = -2.0 * std::numbers::pi * static_cast<double>(f) * static_cast<double>(seconds);
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

std::span<const trace::Complex> grid_values(const trace::Trace& trace) {
  return trace.windowed.empty() ? std::span<const trace::Complex>(trace.h) : trace.windowed;
}

}  // namespace engine::design
