#pragma once
// The queue that carries commands from a worker's handle to its thread: unbounded, one
// receiver. Once the receiver has finished, whatever waits and whatever is sent later is
// dropped (a dropped command's waiting reader, if any, learns at once that no answer comes).
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace engine {

template <typename Command>
class CommandQueue {
 public:
  void send(Command command) {
    std::lock_guard lock(lock_);
    if (!finished_) queue_.push_back(std::move(command));
  }

  std::optional<Command> try_take() {
    std::lock_guard lock(lock_);
    if (queue_.empty()) return std::nullopt;
    Command c = std::move(queue_.front());
    queue_.pop_front();
    return c;
  }

  // The receiver is done. The dropped commands are destroyed after the lock is released.
  void finish() {
    std::deque<Command> dropped;
    std::lock_guard lock(lock_);
    finished_ = true;
    dropped.swap(queue_);
  }

 private:
  std::mutex lock_;
  std::deque<Command> queue_;
  bool finished_ = false;
};

}  // namespace engine
