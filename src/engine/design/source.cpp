#include "src/engine/design/source.hpp"

#include <algorithm>
#include <cmath>

namespace engine::design {

Source Source::make(std::string name) {
  Source s;
  s.name = std::move(name);
  // Six bands spread evenly on a log scale from 40 Hz to 16 kHz, off until fitted or set;
  // single precision throughout, so the frequencies are those other builds wrote.
  for (int j = 0; j < 6; ++j) {
    const float hz = 40.0f * std::pow(400.0f, (static_cast<float>(j) + 0.5f) / 6.0f);
    s.bands.push_back({hz, 0.0f, 2.0f, false, eqfit::BandKind::Peak});
  }
  return s;
}

std::pair<Source, Parts> Source::flat(std::string_view position, Parts parts) const {
  Source out = *this;
  out.zones.clear();
  out.routes.clear();
  if (position.empty()) return {std::move(out), parts};
  auto zone = std::find_if(zones.begin(), zones.end(), [&](const Zone& z) { return z.position == position; });
  if (zone == zones.end()) return {std::move(out), parts};

  out.name = name + " / " + zone->position;
  if (!(parts.eq && peq)) out.bands.clear();
  out.shaping.on = shaping.on && parts.eq;
  if (parts.zone_eq && zone->peq)
    for (const eqfit::Band& b : zone->bands)
      if (b.on) out.bands.push_back(b);
  if (parts.air && zone->air.on && zone->air.band.on) out.bands.push_back(zone->air.band);
  out.peq = true;  // the folded list is what the processor gets
  parts.eq = parts.eq || parts.zone_eq || parts.air;
  return {std::move(out), parts};
}

}  // namespace engine::design
