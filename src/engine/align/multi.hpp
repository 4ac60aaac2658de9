#pragma once
// One delay and polarity for a second source over all the positions it shares with a first.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/trace/trace.hpp"

namespace engine::align {

enum class Polarity { Both, Normal, Inverted };

// Where a search looks: with Both, every delay within the limit and both polarities; with one
// polarity, only the delays centre +- half (clamped to the limit).
struct Window {
  float centre_ms = 0;
  float half_ms = 0;
  Polarity polarity = Polarity::Both;
};

// (first source's trace, second source's trace) at one position.
using TracePair = std::pair<trace::Trace, trace::Trace>;

struct MultiAlignment {
  std::vector<std::pair<std::string, float>> positions;  // (name, dB given up against its own best)
  float delay_ms = 0;
  bool flip = false;

  friend bool operator==(const MultiAlignment&, const MultiAlignment&) = default;
};

// Positions without an overlap are left out. None when no position is left, their rates
// differ, the range is empty, the limit is negative or the window's centre is not a number.
std::optional<MultiAlignment> align_multi_in(float limit_ms, std::span<const TracePair> pairs,
                                             const Window& window);

}  // namespace engine::align
