#pragma once
// Which parts of a strip an export or a console route carries.
#include "src/kvn/kvn.hpp"

namespace engine::design {

struct Parts {
  bool eq = true;
  bool zone_eq = true;
  bool air = true;
  bool hp = true;
  bool lp = true;
  bool delay = true;
  bool polarity = true;

  friend bool operator==(const Parts&, const Parts&) = default;
};

// zone_eq and air came later than the others, so older texts may lack them.
inline auto kvn_record(kvn::tag<Parts>) {
  return kvn::record("Parts", kvn::field("eq", &Parts::eq),
                     kvn::field("zone_eq", &Parts::zone_eq).when_missing(true),
                     kvn::field("air", &Parts::air).when_missing(true), kvn::field("hp", &Parts::hp),
                     kvn::field("lp", &Parts::lp), kvn::field("delay", &Parts::delay),
                     kvn::field("polarity", &Parts::polarity));
}

}  // namespace engine::design
