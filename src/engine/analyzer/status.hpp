#pragma once
// The one-line run status and its warning flag, chosen by precedence from what the run knows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace engine::analyzer {

using Clock = std::chrono::steady_clock;

// A note that shows for 10 s after it was set.
struct TimedNote {
  std::string text;
  Clock::time_point at;
};

struct StatusFacts {
  std::optional<std::string> setup;      // a mismatch that lasts the whole run
  bool generator_off = false;            // the internal reference plays nothing
  std::optional<std::string> clip;       // "Reference clipping" or "Microphone clipping" while it shows
  std::optional<std::string> note;       // a timed note that still shows
  std::optional<std::int64_t> baseline;  // the tracker's usual offset from the delay, samples
  bool finding_requested = false;
  std::uint32_t fs = 0;
  float clock_ppm = 0;    // input against output clock
  bool averaged = false;  // layer 0 has averaged a frame
  bool ref_internal = false;
  float mic_db = 0, ref_db = 0;
  bool finding = false;
  bool acausal = false;  // the sweep layer saw its impulse before time zero
  std::size_t frames = 0, avg_frames = 0;
  bool accumulating = false;
  Clock::duration accumulated_for{};
  float coherence = 0;  // of the last view build
  float drift_ms = 0;   // accumulator 0's shift
  friend bool operator==(const StatusFacts&, const StatusFacts&) = default;
};

struct Status {
  std::string text;
  bool warning = false;
  friend bool operator==(const Status&, const Status&) = default;
};

Status status_of(const StatusFacts& f);

}  // namespace engine::analyzer
