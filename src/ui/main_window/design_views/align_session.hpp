#pragma once
// The open alignment session: one source lined up against a reference from the Align tab, the
// strips as they were when it opened, and the offers of its last search.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/engine/design/source.hpp"

namespace ui::main_window {

namespace align_candidate {
// Added to the aligned source's gain; measured over lo_hz..hi_hz.
struct Level {
  float gain_db = 0, lo_hz = 0, hi_hz = 0;
  friend bool operator==(const Level&, const Level&) = default;
};
// ms >= 0 delays the aligned source, ms < 0 the reference; flip inverts the aligned source.
struct Delay {
  float ms = 0;
  bool flip = false;
  friend bool operator==(const Delay&, const Delay&) = default;
};
// The upper source's high-pass and the lower source's low-pass corners, then a delay step.
struct Crossover {
  float hp_hz = 0, lp_hz = 0, ms = 0, ripple_db = 0;
  bool flip = false;
  bool source_upper = false;  // the aligned source is the upper one
  friend bool operator==(const Crossover&, const Crossover&) = default;
};
}  // namespace align_candidate

using AlignCandidate = std::variant<align_candidate::Level, align_candidate::Delay, align_candidate::Crossover>;

// The search a session's candidates come from.
enum class AlignMode : std::uint8_t { Level = 0, Delay = 1, DelayAll = 2, Crossover = 3, None = 255 };

struct AlignSession {
  std::string source;
  std::string reference;  // empty when the project had no other source
  std::vector<engine::design::Source> saved;
  std::vector<AlignCandidate> candidates;  // best first
  std::string note;
  std::uint64_t chosen = 0;
  AlignMode mode = AlignMode::None;
  std::uint64_t search = 0;  // the last opening or search: a finished search writes only into its own
  friend bool operator==(const AlignSession&, const AlignSession&) = default;
};

}  // namespace ui::main_window
