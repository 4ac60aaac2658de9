#pragma once
// The newest live views, replaced whole and never queued: a slow connection skips to the newest.
#include <optional>

#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"
#include "src/kvn/kvn.hpp"

namespace proto {

struct Frames {
  std::optional<engine::wire::Snapshot> transfer;    // absent while no measurement makes one
  std::optional<engine::wire::MeterSnapshot> meter;  // absent while the meter does not run

  friend bool operator==(const Frames&, const Frames&) = default;
};

// Both fields are always written; a missing one reads as absent.
inline auto kvn_record(kvn::tag<Frames>) {
  return kvn::record("Frames", kvn::field("transfer", &Frames::transfer),
                     kvn::field("meter", &Frames::meter));
}

}  // namespace proto
