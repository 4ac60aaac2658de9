#pragma once
// Fork and join for one call's work: `work(i)` for every i in [0, count), taken in turn by up
// to `most_threads` threads, the caller's among them. The helpers are the call's own and are
// joined before it returns; a helper that cannot be started leaves its share to the others.
// The first exception thrown stops the rest from starting and is rethrown to the caller.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace channel {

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
