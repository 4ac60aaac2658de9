#pragma once
// A latest-value channel with any number of receivers: each receiver is woken once per new
// value and takes only the newest; nothing queues, so a slow reader skips to the newest.
// The sender may live on any thread; receivers are awaited by tasks of the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "vdom/channel.hpp"

namespace ui::link {

namespace detail {

template <class T>
struct WatchSeat;

template <class T>
struct WatchHub {
  std::mutex m;
  T value;
  std::atomic<std::uint64_t> version{0};
  std::vector<std::weak_ptr<WatchSeat<T>>> seats;
};

// One receiver's place: what it has seen and the task waiting on it.
template <class T>
struct WatchSeat {
  std::shared_ptr<WatchHub<T>> hub;
  std::mutex m;
  std::uint64_t seen = 0;
  vdom::detail::Waiter waiter;
  bool ready_locked() const { return hub->version.load() != seen; }
  std::optional<T> take_locked() {
    std::lock_guard lock(hub->m);
    seen = hub->version.load();
    return hub->value;
  }
};

template <class T>
std::shared_ptr<WatchSeat<T>> seat(std::shared_ptr<WatchHub<T>> hub, std::uint64_t seen) {
  auto s = std::make_shared<WatchSeat<T>>();
  s->hub = hub;
  s->seen = seen;
  std::lock_guard lock(hub->m);
  std::erase_if(hub->seats, [](const auto& w) { return w.expired(); });
  hub->seats.push_back(s);
  return s;
}

}  // namespace detail

template <class T>
class WatchReceiver {
 public:
  explicit WatchReceiver(std::shared_ptr<detail::WatchSeat<T>> s) : s_(std::move(s)) {}
  // A new receiver that has seen what this one has.
  WatchReceiver clone() const {
    std::lock_guard lock(s_->m);
    return WatchReceiver(detail::seat(s_->hub, s_->seen));
  }
  // The newest value sent (the default before any), without waiting or taking it.
  T latest() const {
    std::lock_guard lock(s_->hub->m);
    return s_->hub->value;
  }
  // Waits for a value newer than the last one taken.
  auto recv() { return vdom::detail::RecvAwaiter<detail::WatchSeat<T>, T>{s_, {}}; }

 private:
  std::shared_ptr<detail::WatchSeat<T>> s_;
};

template <class T>
class WatchSender {
 public:
  explicit WatchSender(std::shared_ptr<detail::WatchHub<T>> hub) : hub_(std::move(hub)) {}
  void send(T v) const {
    std::vector<std::shared_ptr<detail::WatchSeat<T>>> seats;
    {
      std::lock_guard lock(hub_->m);
      hub_->value = std::move(v);
      hub_->version.fetch_add(1);
      for (auto& w : hub_->seats)
        if (auto s = w.lock()) seats.push_back(std::move(s));
    }
    for (auto& s : seats) {
      std::lock_guard lock(s->m);
      s->waiter.wake_and_clear();
    }
  }

 private:
  std::shared_ptr<detail::WatchHub<T>> hub_;
};

// A channel holding `first`, which its first receiver counts as seen.
template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T first) {
  auto hub = std::make_shared<detail::WatchHub<T>>();
  hub->value = std::move(first);
  return {WatchSender<T>(hub), WatchReceiver<T>(detail::seat(hub, 0))};
}

}  // namespace ui::link
