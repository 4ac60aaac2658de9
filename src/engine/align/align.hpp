#pragma once
// The delay and polarity that align a second source with a first at one position.
#include <optional>
#include <utility>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::align {

// The search reaches this far either way.
inline constexpr float LIMIT_MS = 40.0f;

struct Alignment {
  std::vector<tf::Point> points;                     // the predicted sum at the chosen delay
  std::vector<std::pair<float, bool>> alternatives;  // (ms, flip) summing almost as well
  std::size_t count = 0;                             // overlap points
  float delay_ms = 0;
  float gain_db = 0;  // the sum over the two sources added without regard to phase
  float loss_db = 0;  // when the delay is off by the tolerance
  float tolerance_ms = 0;
  float lo_hz = 0;
  float hi_hz = 0;
  bool flip = false;
  bool at_limit = false;

  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// B (moved) against A (reference) within +-40 ms, both polarities. None without an overlap.
std::optional<Alignment> align(const trace::Trace& a, const trace::Trace& b);

}  // namespace engine::align
