/*
 * Multiplies complex responses, so the EQ stages act in series: their gains in dB and their phases
 * add.
 */
#include <complex>

#include "src/engine/design/source.hpp"

namespace engine::design {

std::complex<float> Source::eq_at(std::string_view position, float f) const {
  std::complex<float> h = shaping.response(f);
  if (peq)
    for (const eqfit::Band& b : bands) h *= b.response(f);
  if (position.empty()) return h;
  for (const Zone& z : zones) {
    if (z.position != position) continue;
    // Air correction has its own switch: clearing the zone's `peq` drops the bands but keeps this.
    std::complex<float> zone = z.air.on ? z.air.band.response(f) : std::complex<float>{1.0f, 0.0f};
    if (z.peq)
      for (const eqfit::Band& b : z.bands) zone *= b.response(f);
    h *= zone;
  }
  return h;
}

}  // namespace engine::design
