#pragma once
// Following the delay once it is set: every few seconds the delay search runs again on the
// history; results near the lock measure the drift between the input's and the output's
// clocks and turn the accumulators with it, and a result that moved far, twice in the same
// place, is a jump of the buffers that the lock follows.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "src/engine/tf/delay.hpp"

namespace engine::analyzer {

namespace action {
// Not used: too weak, or too far from the lock without being a jump candidate.
struct Ignore {
  friend bool operator==(const Ignore&, const Ignore&) = default;
};
// The baseline offset was just established.
struct Baseline {
  std::int64_t offset = 0;
  friend bool operator==(const Baseline&, const Baseline&) = default;
};
// Near the lock: `drift` from the baseline, `median` of the last three now turns the accumulators.
struct Drift {
  std::int64_t median = 0;
  std::int64_t drift = 0;
  friend bool operator==(const Drift&, const Drift&) = default;
};
// A jump candidate waiting for its confirmation.
struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
// A confirmed jump: the lock moved by `step` to `delay`.
struct Follow {
  std::size_t delay = 0;
  std::int64_t step = 0;
  friend bool operator==(const Follow&, const Follow&) = default;
};
}  // namespace action

using Action = std::variant<action::Ignore, action::Baseline, action::Drift, action::Pending, action::Follow>;

// The action as the log writes it: its name and payload.
std::string action_text(const Action& action);

// Quality a search result needs to be used at all.
inline constexpr float TRUSTED_QUALITY = 6.0f;

class Tracker {
 public:
  explicit Tracker(std::uint32_t fs) : fs_(fs) {}

  // One search result against the current delay of the largest layer; nothing when there
  // was no result (a pending jump is then forgotten).
  std::optional<Action> observe(const std::optional<tf::FoundDelay>& result, std::size_t delay);

  // Microphone samples handed to the history: the time axis of the drift points.
  void count(std::size_t samples) { processed_ += samples; }

  // Everything goes, as when a new delay is set.
  void clear() { *this = Tracker(fs_); }
  // The layers were rebuilt: a jump seen before is no longer comparable.
  void forget_pending() { pending_.reset(); }

  bool pending() const { return pending_.has_value(); }
  const std::optional<std::int64_t>& baseline() const { return baseline_; }
  // Least-squares slope of the drift points in ppm; 0 until they span 30 s with 5 points.
  float clock_ppm() const { return clock_ppm_; }

 private:
  void average_quality(float q);
  void fit_drift();

  std::uint32_t fs_;
  std::optional<std::int64_t> baseline_;
  std::vector<std::int64_t> candidates_;
  float quality_ = 0;  // moving average of the qualities near the lock
  std::optional<std::int64_t> pending_;
  std::deque<std::int64_t> recent_;                     // the last three offsets near the lock
  std::deque<std::pair<double, double>> drift_points_;  // (time s, offset s)
  float clock_ppm_ = 0;
  std::uint64_t processed_ = 0;
};

}  // namespace engine::analyzer
