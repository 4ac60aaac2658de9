#pragma once
// The follower's model of the clock end's frame clock: a least-squares line over recent
// clock observations (`Servo`) and the tick bookkeeping around it (`Pace`). Times are
// CLOCK_MONOTONIC nanoseconds.
#include <array>
#include <cstdint>
#include <optional>

namespace brasklink::pace {

using i128 = __int128;

inline constexpr std::size_t SERVO_POINTS = 256;
inline constexpr std::size_t SPREADS = 16;
inline constexpr std::int64_t MIN_WINDOW_NS = 8'000'000;
inline constexpr std::int64_t STEP_TOLERANCE_NS = 250'000;  // a window this close to the line fits it
inline constexpr std::int64_t JITTER_SPREAD_NS = 500'000;   // a window wider than this is jittery
inline constexpr std::int64_t BEYOND_SPREAD_NS = 500'001;   // what a tick beyond the prediction widens
inline constexpr double MAX_SLOPE = 0.1;                    // beyond it the line is no use for timing

// ceil(position × 10^9 / rate).
i128 clock_time(std::uint64_t position, std::uint32_t rate);
// floor(d × rate / 10^9) for d ≥ 0; 0 below; saturated to 64 bits.
std::uint64_t frames_in(i128 d, std::uint32_t rate);
// A tenth of a second of frames.
std::uint64_t tenth(std::uint32_t rate);
// To the nearest integer, halves away from zero, saturated to 64 bits (NaN as 0).
std::int64_t round_ns(double v);

struct Servo {
  std::array<std::int64_t, SERVO_POINTS> x{};
  std::array<double, SERVO_POINTS> y{};
  std::size_t next = 0;
  std::size_t count = 0;
  std::int64_t anchor = 0;
  double intercept = 0;
  double slope = 0;

  // Stores the pair (over the oldest when full) and refits the line.
  void push(std::int64_t at, double value);
  double at(std::int64_t t) const { return intercept + slope * double(t - anchor); }
};

struct Window {
  i128 least = 0;
  i128 greatest = 0;
  std::int64_t start = 0;
  std::int64_t least_arrival = 0;
  i128 least_clock = 0;
};

struct Candidate {
  std::int64_t x = 0;
  double residual = 0;
};

struct PeriodCandidate {
  std::uint32_t frames = 0;
  std::uint64_t position = 0;
  std::uint32_t count = 0;
};

struct Pace {
  explicit Pace(std::uint32_t rate);

  std::optional<Window> window;
  std::optional<std::uint64_t> cursor;  // the next position the send schedule covers
  std::array<i128, SPREADS> spreads{};
  std::size_t spread_next = 0;
  std::uint32_t rate = 1;
  std::uint64_t lead = 0;
  Servo servo;
  std::int64_t base = 0;
  std::array<Candidate, 3> candidates{};
  std::size_t candidate_count = 0;
  std::uint32_t period = 0;
  std::uint64_t phase = 0;
  std::uint64_t highest = 0;
  std::int64_t last_arrival = 0;
  PeriodCandidate period_candidate;
  std::uint32_t rejects = 0;
  bool aligned = false;
  bool jittery = false;

  // Takes one clock tick that arrived at `now`; whether it was accepted.
  bool tick(std::int64_t now, std::uint64_t position, std::uint32_t frames);

  // The line is trusted for timing: enough points, calm windows, a sane slope.
  bool locked() const;
  // The clock end's time and frame position at host time `t`.
  i128 clock_at(std::int64_t t) const;
  std::uint64_t position_at(std::int64_t t) const;
  // The host time at which the clock end reaches clock time `T`.
  std::int64_t host_at(i128 T) const;
  // The first point of the period grid at or after `p` (saturating).
  std::uint64_t grid_at_or_after(std::uint64_t p) const;

 private:
  void close_window();
  void open_window(std::int64_t now, i128 offset, i128 clock, bool beyond);
};

}  // namespace brasklink::pace
