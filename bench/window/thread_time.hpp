#pragma once
// The calling thread's CPU time, for the benchmarks that measure the main thread's share of work
// that also waits on the blocking pool.
#include <ctime>

namespace window_bench {

inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace window_bench
