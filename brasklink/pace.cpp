/*
 * Takes clock ticks as they arrive and fits a line that turns host time into clock time and frame
 * position, and back. tick() first decides whether a position is believable, then follows the tick
 * size and grid, and lastly puts the tick in a window that keeps its least delayed one. A tick
 * past the window's end makes close_window() judge that one observation, usually passing it to the
 * Servo to refit, before open_window() starts the next. Servo values are offsets from `base`, so a
 * change of `base` shifts the whole line.
 */
#include "brasklink/pace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brasklink::pace {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr i128 NS = 1'000'000'000;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }

std::int64_t sat64(i128 v) {
  constexpr i128 lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
  return std::int64_t(std::clamp(v, lo, hi));
}

}  // namespace

// Rounds up so that frames_in takes the result back to the same position: frame 1 at 44,100 Hz
// gives 22,676 ns, which is 1 frame again, where 22,675 would give 0.
i128 clock_time(std::uint64_t position, std::uint32_t rate) {
  const i128 r = std::max<std::uint32_t>(rate, 1);
  return (i128(position) * NS + r - 1) / r;
}

std::uint64_t frames_in(i128 d, std::uint32_t rate) {
  if (d <= 0) return 0;
  // d is at most about 2^127 / 10^9 here only in theory; bound it before multiplying.
  constexpr i128 limit = i128(1) << 90;
  const i128 f = std::min(d, limit) * rate / NS;
  return f > i128(U64_MAX) ? U64_MAX : std::uint64_t(f);
}

std::uint64_t tenth(std::uint32_t rate) { return std::uint64_t(rate) * 100 / 1000; }

std::int64_t round_ns(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(r);
}

void Servo::push(std::int64_t at_x, double value) {
  x[next] = at_x;
  y[next] = value;
  next = (next + 1) % SERVO_POINTS;
  count = std::min(count + 1, SERVO_POINTS);
  // Times count from the newest point and are subtracted as integers, so the doubles hold small
  // differences rather than whole host times.
  anchor = at_x;
  double su = 0, sy = 0;
  for (std::size_t i = 0; i < count; ++i) {
    su += double(x[i] - anchor);
    sy += y[i];
  }
  const double mu = su / double(count), my = sy / double(count);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double du = double(x[i] - anchor) - mu;
    num += du * (y[i] - my);
    den += du * du;
  }
  slope = den > 0 ? num / den : 0;
  intercept = my - mu * slope;
}

Pace::Pace(std::uint32_t r) : rate(std::max<std::uint32_t>(r, 1)) {}

bool Pace::locked() const { return servo.count >= 8 && !jittery && std::fabs(servo.slope) <= MAX_SLOPE; }

i128 Pace::clock_at(std::int64_t t) const { return i128(t) + base + round_ns(servo.at(t)); }

std::uint64_t Pace::position_at(std::int64_t t) const { return frames_in(clock_at(t), rate); }

// Solves clock_at for t: with base 0, intercept 0, anchor 1,000 and slope 0.1, T = 1,110 leaves d
// = 110, and 110 / 1.1 gives host time 1,100.
std::int64_t Pace::host_at(i128 T) const {
  const double d = double(T - base - servo.anchor) - servo.intercept;
  return sat64(i128(servo.anchor) + round_ns(d / (1.0 + servo.slope)));
}

std::uint64_t Pace::grid_at_or_after(std::uint64_t p) const {
  const i128 step = std::max<std::uint32_t>(period, 1);
  i128 r = (i128(p) - i128(phase)) % step;
  // The remainder is negative for p before the phase: with phase 100 and period 64, p = 90 gives
  // -10, raised to 54, and the result is 100.
  if (r < 0) r += step;
  const i128 g = r == 0 ? i128(p) : i128(p) + step - r;
  return g > i128(U64_MAX) ? U64_MAX : std::uint64_t(g);
}

bool Pace::tick(std::int64_t now, std::uint64_t position, std::uint32_t frames) {
  if (frames == 0) return false;
  const bool overflow = position > U64_MAX - frames;
  // The furthest believable position: at 48,000 Hz with highest 96,000 and 10 ms since the last
  // accepted tick, 96,000 + 480 + 4,800 = 101,280. A rejected tick moves neither highest nor
  // last_arrival, so the limit keeps growing.
  const std::uint64_t elapsed =
      sat_add(sat_add(highest, frames_in(std::max<i128>(0, i128(now) - last_arrival), rate)), tenth(rate));
  bool accepted = false, beyond = false;
  if (overflow) {
    accepted = false;
  } else if (!cursor) {
    accepted = true;
  } else if (locked()) {
    const std::uint64_t predicted = sat_add(position_at(now), tenth(rate));
    if (position <= predicted) {
      accepted = true;
    } else if (position <= elapsed) {
      accepted = true;
      beyond = true;
    }
  } else {
    accepted = position <= elapsed;
  }
  if (!accepted) {
    if (rejects < std::numeric_limits<std::uint32_t>::max()) ++rejects;
    return false;
  }
  rejects = 0;
  last_arrival = now;
  const std::uint64_t end = position + frames;

  if (period == 0) {
    period = frames;
    phase = position;
  } else if (frames == period) {
    period_candidate.count = 0;
  } else {
    if (period_candidate.frames != frames || period_candidate.count == 0)
      period_candidate = {frames, position, 0};
    ++period_candidate.count;
    // A new size must come three times running, or once if over four times the period: from 64,
    // 512 is taken at once and 256 on its third tick. The grid then starts at the candidate's
    // first position.
    if (period_candidate.count >= 3 || std::uint64_t(frames) > 4 * std::uint64_t(period)) {
      period = frames;
      phase = period_candidate.position;
      period_candidate.count = 0;
      if (cursor) cursor = grid_at_or_after(*cursor);
    }
  }
  if (!cursor) cursor = end;
  highest = std::max(highest, end);

  const i128 clock = clock_time(position, rate);
  const i128 offset = i128(now) - clock;
  const i128 covered = 4 * clock_time(frames, rate);
  // Four ticks' worth of time but at least 8 ms: 64 frames at 48,000 Hz cover only about 5.3 ms,
  // so 8 ms holds.
  const i128 length = covered > MIN_WINDOW_NS ? covered : MIN_WINDOW_NS;
  if (window && i128(now) < i128(window->start) + length) {
    if (offset < window->least) {
      window->least = offset;
      window->least_arrival = now;
      window->least_clock = clock;
    }
    window->greatest = std::max(window->greatest, offset);
    // One nanosecond above JITTER_SPREAD_NS, so the window counts as jittery; two such among the
    // last 16 end the lock.
    if (beyond) window->greatest = std::max(window->greatest, window->least + BEYOND_SPREAD_NS);
    return true;
  }
  if (window) close_window();
  open_window(now, offset, clock, beyond);
  return true;
}

void Pace::close_window() {
  const std::int64_t x = window->least_arrival;
  const i128 c = window->least_clock;
  if (servo.count == 0) {
    base = sat64(c - x);
    servo.push(x, 0);
  } else {
    const double y = double(c - (i128(x) + base));
    if (servo.count < 8) {
      servo.push(x, y);
    } else {
      const double p = servo.at(x);
      if (std::fabs(y - p) <= double(STEP_TOLERANCE_NS)) {
        candidate_count = 0;
        servo.push(x, y);
      } else {
        const double r = y - p;
        // A lone outlier is kept from the Servo, while three windows running within 0.25 ms of the
        // first count as a step: residuals of 2.0, 2.1 and 1.9 ms move the base by 2.0 ms.
        if (candidate_count > 0 && std::fabs(r - candidates[0].residual) <= double(STEP_TOLERANCE_NS)) {
          candidates[candidate_count++] = {x, r};
          if (candidate_count == 3) {
            // Three windows agree the clock stepped: move the base and keep their points.
            const std::int64_t m =
                round_ns((candidates[0].residual + candidates[1].residual + candidates[2].residual) / 3.0);
            base = sat64(i128(base) + m);
            candidate_count = 0;
            for (const auto& k : candidates) servo.push(k.x, k.residual + servo.at(k.x) - double(m));
          }
        } else {
          candidates[0] = {x, r};
          candidate_count = 1;
        }
      }
    }
  }
  spreads[spread_next] = window->greatest - window->least;
  spread_next = (spread_next + 1) % SPREADS;
  jittery = std::count_if(spreads.begin(), spreads.end(), [](i128 s) { return s > JITTER_SPREAD_NS; }) > 1;
  window.reset();
}

void Pace::open_window(std::int64_t now, i128 offset, i128 clock, bool beyond) {
  window = Window{offset, beyond ? offset + BEYOND_SPREAD_NS : offset, now, now, clock};
}

}  // namespace brasklink::pace
