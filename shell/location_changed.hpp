#pragma once
// Wake-all signal fired when the edit server has moved to a new port with new keys. Not a
// channel: it carries no value, and its wakers stay registered for every later fire instead of
// being armed once per wait.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vexa_desktop::edits {

class LocationChanged {
 public:
  // Runs every registered waker, outside the lock, on the firing thread.
  void fire();
  std::uint64_t generation() const;

  // The waker runs at every later fire until the returned id is removed.
  std::uint64_t add_waker(std::function<void()> waker);
  void remove_waker(std::uint64_t id);

 private:
  mutable std::mutex mutex_;
  std::uint64_t generation_ = 0;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::function<void()>> wakers_;
};

// A wait that completes at the first fire after it was made (no fire is missed between
// making it and first asking it).
class NotifyWait {
 public:
  explicit NotifyWait(std::shared_ptr<LocationChanged> signal);
  bool completed() const;

 private:
  std::shared_ptr<LocationChanged> signal_;
  std::uint64_t made_at_;
};

NotifyWait owned_notify_future(std::shared_ptr<LocationChanged> signal);

}  // namespace vexa_desktop::edits
