/*
 * Tops up tokens from the time elapsed whenever some are asked for, so no timer is needed.
 */
#include "src/web/bucket.hpp"

#include <algorithm>

namespace web {

void Bucket::refill(Clock::time_point now) {
  if (now > last) {
    const double elapsed = std::chrono::duration<double>(now - last).count();
    tokens = std::min(tokens + rate * elapsed, cap);
    last = now;
  }
}

bool Bucket::take(Clock::time_point now, double cost) {
  refill(now);
  // A refusal removes nothing, but the refill stays.
  if (cost > tokens) return false;
  tokens -= cost;
  return true;
}

}  // namespace web
