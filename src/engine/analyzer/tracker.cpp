/*
 * Judges each delay search result against the current delay. The first trusted offsets settle a
 * baseline by their median; later ones are measured from it and become drift, a pending jump, a
 * confirmed jump or nothing. A running quality average sets the bar for jumps, and drift points,
 * timed by the samples passed to `count`, feed a line fit for the clock difference.
 */
#include "src/engine/analyzer/tracker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "src/engine/tf/samples.hpp"

namespace engine::analyzer {
namespace {

constexpr std::size_t BASELINE_CANDIDATES = 3;
constexpr double LOCK_TOLERANCE_SECS = 0.005;  // offsets this near the baseline are drift
constexpr std::int64_t JUMP_LEAST = 64;        // samples off the baseline that may be a jump
constexpr std::int64_t JUMP_AGREES = 5;        // samples between a jump and its confirmation
constexpr std::size_t RECENT_OFFSETS = 3;
constexpr std::size_t MOST_DRIFT_POINTS = 1800;
constexpr std::size_t LEAST_DRIFT_POINTS = 5;
constexpr double LEAST_DRIFT_SPAN_SECS = 30.0;

// Needs at least one value; with an even count it returns the upper of the middle two, so {3, 8}
// gives 8.
std::int64_t median_of(std::vector<std::int64_t> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

std::string action_text(const Action& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, action::Ignore>) return "Ignore";
        if constexpr (std::is_same_v<A, action::Baseline>) return fmt::format("Baseline({})", a.offset);
        if constexpr (std::is_same_v<A, action::Drift>)
          return fmt::format("Drift {{ median: {}, drift: {} }}", a.median, a.drift);
        if constexpr (std::is_same_v<A, action::Pending>) return "Pending";
        if constexpr (std::is_same_v<A, action::Follow>)
          return fmt::format("Follow {{ delay: {}, step: {} }}", a.delay, a.step);
      },
      action);
}

// Zero means no quality yet, so the first value is taken whole; after 10, a 20 gives 12.
void Tracker::average_quality(float q) { quality_ = quality_ > 0 ? 0.8f * quality_ + 0.2f * q : q; }

std::optional<Action> Tracker::observe(const std::optional<tf::FoundDelay>& result, std::size_t delay) {
  if (!result) {
    pending_.reset();
    return std::nullopt;
  }
  const float q = result->quality;
  Action action = action::Ignore{};
  // Written as a negation so that a NaN quality is rejected too.
  if (!(q > TRUSTED_QUALITY)) {
    pending_.reset();
  } else {
    const std::int64_t o = static_cast<std::int64_t>(result->samples) - static_cast<std::int64_t>(delay);
    if (!baseline_) {
      candidates_.push_back(o);
      average_quality(q);
      if (candidates_.size() >= BASELINE_CANDIDATES) {
        baseline_ = median_of(candidates_);
        action = action::Baseline{*baseline_};
      }
    } else {
      const std::int64_t x = o - *baseline_;
      const auto tolerance = static_cast<std::int64_t>(tf::whole_samples(fs_ * LOCK_TOLERANCE_SECS));
      if (std::llabs(x) <= tolerance) average_quality(q);
      const float half = 0.5f * quality_;
      // A pending jump of 500 is confirmed by 503 but not by 505. From a delay of 1000 the lock
      // then goes to 1503, and the baseline stays because later offsets are taken from the new
      // delay.
      if (pending_ && std::llabs(x - *pending_) < JUMP_AGREES && q >= half) {
        const std::int64_t moved = static_cast<std::int64_t>(delay) + x;
        const std::size_t to = moved > 0 ? static_cast<std::size_t>(moved) : 0;
        quality_ = q;
        recent_.clear();
        pending_.reset();
        // Points from before the step would tilt the fit, so they go and the time axis restarts.
        drift_points_.clear();
        processed_ = 0;
        action = action::Follow{to, x};
      } else if (std::llabs(x) >= JUMP_LEAST && q >= half) {
        // Tested before drift, so at 48 kHz a strong offset of 100 waits here although it lies
        // within the tolerance of about 240 samples.
        pending_ = x;
        drift_points_.clear();
        action = action::Pending{};
      } else {
        pending_.reset();
        if (std::llabs(x) <= tolerance) {
          if (recent_.size() >= RECENT_OFFSETS) recent_.pop_front();
          recent_.push_back(x);
          const std::int64_t m = median_of({recent_.begin(), recent_.end()});
          if (drift_points_.size() >= MOST_DRIFT_POINTS) drift_points_.pop_front();
          drift_points_.emplace_back(static_cast<double>(processed_) / fs_, static_cast<double>(x) / fs_);
          action = action::Drift{m, x};
        }
      }
    }
  }
  fit_drift();
  return action;
}

void Tracker::fit_drift() {
  // Cleared first, so too few points or too short a span reads as no drift.
  clock_ppm_ = 0;
  if (drift_points_.size() < LEAST_DRIFT_POINTS ||
      drift_points_.back().first - drift_points_.front().first < LEAST_DRIFT_SPAN_SECS)
    return;
  double t_mean = 0, y_mean = 0;
  for (const auto& [t, y] : drift_points_) t_mean += t, y_mean += y;
  t_mean /= static_cast<double>(drift_points_.size());
  y_mean /= static_cast<double>(drift_points_.size());
  double num = 0, den = 0;
  for (const auto& [t, y] : drift_points_) {
    num += (t - t_mean) * (y - y_mean);
    den += (t - t_mean) * (t - t_mean);
  }
  // Seconds of offset per second of time: 0.3 ms gained steadily over 30 s is 10 ppm.
  if (den > 0) clock_ppm_ = static_cast<float>(num / den * 1e6);
}

}  // namespace engine::analyzer
