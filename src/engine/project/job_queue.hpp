#pragma once
// The writer's unbounded queue: one sender (the engine thread), one receiver (the disk thread),
// which takes everything waiting as one batch.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "src/engine/project/writer.hpp"

namespace engine::project::detail {

class JobQueue {
 public:
  void push(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

  // The sender is gone: the receiver drains what is left, then sees the end.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }

  // Every job waiting, in arrival order, after waiting for at least one; none once the
  // sender is gone and nothing is left.
  std::optional<std::vector<Job>> take_batch() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return std::nullopt;
    std::vector<Job> batch(std::make_move_iterator(jobs_.begin()), std::make_move_iterator(jobs_.end()));
    jobs_.clear();
    return batch;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

}  // namespace engine::project::detail
