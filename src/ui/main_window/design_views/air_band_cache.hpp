#pragma once
// What the window remembers of the zones' air bands between runs of the air effect: the inputs
// and band of each zone's last computation, and whether a search is out on the pool.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "src/engine/eqfit/band.hpp"

namespace ui::main_window {

// What a zone's air band is computed from, compared exactly to tell whether it is still good.
struct AirInputs {
  float temperature_c = 0.0f;
  float humidity_pct = 0.0f;
  float throw_m = 0.0f;
  float strength_pct = 0.0f;
  float shelves = 0.0f;  // the strip's `shelves` as 0 or 1

  friend bool operator==(const AirInputs&, const AirInputs&) = default;
};

struct AirCached {
  AirInputs inputs;
  engine::eqfit::Band band;
};

// By strip name and zone index (every zone counted), for the window's life.
using AirBandCache = std::map<std::pair<std::string, std::uint64_t>, AirCached>;

struct AirBandState {
  AirBandCache cache;
  bool searching = false;  // one search at a time; the effect asks again when it ends
  bool again = false;      // the inputs changed while a search was out
};

}  // namespace ui::main_window
