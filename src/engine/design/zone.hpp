#pragma once
// A strip's EQ for one listening position, with its air-absorption correction.
#include <optional>
#include <string>
#include <vector>

#include "src/engine/eqfit/band.hpp"
#include "src/kvn/kvn.hpp"

namespace engine::design {

// The band that gives a zone back what the air absorbs over its throw.
struct Air {
  bool on = false;
  float strength_pct = 100.0f;      // share of the computed absorption given back
  std::optional<float> distance_m;  // none: the window takes the throw from the used trace
  eqfit::Band band{8000.0f, 0.0f, 0.7f, false, eqfit::BandKind::Peak};

  friend bool operator==(const Air&, const Air&) = default;
};

inline auto kvn_record(kvn::tag<Air>) {
  return kvn::record("Air", kvn::field("on", &Air::on), kvn::field("strength_pct", &Air::strength_pct),
                     kvn::field("distance_m", &Air::distance_m), kvn::field("band", &Air::band));
}

struct Zone {
  std::string position;
  std::vector<eqfit::Band> bands;
  bool peq = true;  // the zone's bands are in effect
  Air air;

  friend bool operator==(const Zone&, const Zone&) = default;
};

inline auto kvn_record(kvn::tag<Zone>) {
  return kvn::record("Zone", kvn::field("position", &Zone::position), kvn::field("bands", &Zone::bands),
                     kvn::field("peq", &Zone::peq).or_default(), kvn::field("air", &Zone::air).or_default());
}

}  // namespace engine::design
