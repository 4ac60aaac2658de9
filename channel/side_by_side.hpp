#pragma once
// Fork and join for one call's work: `work(i)` for every i in [0, count), taken in turn by up
// to `most_threads` threads, the caller's among them. The helpers are the call's own and are
// joined before it returns; a helper that cannot be started leaves its share to the others.
// The first exception thrown stops the rest from starting and is rethrown to the caller.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace channel {

// The processors this thread may run on, at least one: how many threads a call's work keeps busy.
inline std::size_t usable_processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(std::thread::hardware_concurrency(), 1u);
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

template <class Work>
void side_by_side(std::size_t count, std::size_t most_threads, const Work& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failed_lock;
  std::exception_ptr failed;
  const auto take = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      next = count;
      const std::lock_guard lock(failed_lock);
      if (!failed) failed = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t wanted = std::min(count, std::max<std::size_t>(most_threads, 1)) - (count > 0 ? 1 : 0);
    for (std::size_t i = 0; i < wanted; ++i) {
      try {
        helpers.emplace_back(take);
      } catch (const std::system_error&) {
        break;
      }
    }
    take();
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace channel
