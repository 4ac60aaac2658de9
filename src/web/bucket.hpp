#pragma once
// A token bucket: refills at `rate` tokens per second up to `cap`.
#include <chrono>
#include <mutex>

namespace web {

using Clock = std::chrono::steady_clock;

struct Bucket {
  double tokens = 0;
  double rate = 0;
  double cap = 0;
  Clock::time_point last{};

  // A full bucket refilled up to `now`.
  static Bucket full(double rate, double cap, Clock::time_point now) { return {cap, rate, cap, now}; }

  // Adds what `rate` gives since `last`, never above `cap`; an instant before `last` adds
  // nothing and leaves `last` where it is.
  void refill(Clock::time_point now);

  // Refills to `now`, then removes `cost` when that many tokens are there.
  bool take(Clock::time_point now, double cost);
};

// A bucket shared by every browser; the lock is held only for the arithmetic.
struct SharedBucket {
  std::mutex lock;
  Bucket bucket;
};

}  // namespace web
