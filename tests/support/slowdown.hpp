#pragma once
// How many times slower this build runs than a plain one. The sanitizers' instrumentation costs
// several times the work (ThreadSanitizer's most), so there virtual rooms run slower (or the
// analysis falls behind the room and loses input) and waits last longer.
#include <chrono>

namespace test_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr int slowdown = 4;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int slowdown = 2;
#else
inline constexpr int slowdown = 1;
#endif

// A virtual room's speed (device time per real time) for this build.
inline constexpr double paced(double speed) { return speed / slowdown; }

}  // namespace test_support
