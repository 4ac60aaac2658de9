/*
 * Fires are counted under a mutex, and a wait compares the current count with the one it stored
 * when made, so a fire in between still shows.
 */
#include "shell/location_changed.hpp"

#include <vector>

namespace vexa_desktop::edits {

void LocationChanged::fire() {
  std::vector<std::function<void()>> wakers;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    // Copied so the wakers run unlocked and may add or remove wakers without deadlock; one removed
    // after this copy still runs for this fire.
    for (auto& [id, waker] : wakers_) wakers.push_back(waker);
  }
  for (auto& waker : wakers) waker();
}

std::uint64_t LocationChanged::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::uint64_t LocationChanged::add_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  wakers_.emplace(next_id_, std::move(waker));
  return next_id_++;
}

void LocationChanged::remove_waker(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  wakers_.erase(id);
}

NotifyWait::NotifyWait(std::shared_ptr<LocationChanged> signal)
    : signal_(std::move(signal)), made_at_(signal_->generation()) {}

bool NotifyWait::completed() const { return signal_->generation() != made_at_; }

NotifyWait owned_notify_future(std::shared_ptr<LocationChanged> signal) {
  return NotifyWait(std::move(signal));
}

}  // namespace vexa_desktop::edits
