#pragma once
// A latest value: any number of sending ends, any number of receivers, each woken once per
// new value and taking only the newest; nothing queues, so a slow receiver skips to the
// newest. The first value counts as seen. Closes once every sending end is gone.
//   auto [tx, rx] = channel::latest(Frames{});  auto other = rx;  // a receiver that has seen what rx has
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "channel/wakeup.hpp"

namespace channel {

template <class T>
class Latest {
 public:
  struct State : detail::Wakeup {
    explicit State(T first) : value(std::move(first)) {}
    T value;
    std::uint64_t version = 0;
    bool sender_gone = false;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : life_(std::make_shared<detail::SenderLife<State>>(std::move(s))) {}
    void send(T value) const {
      auto& s = *life_->state;
      detail::change(s, [&] {
        s.value = std::move(value);
        ++s.version;
      });
    }

   private:
    std::shared_ptr<detail::SenderLife<State>> life_;
  };

  class Receiver {
   public:
    Receiver(std::shared_ptr<State> s, std::uint64_t seen) : state_(std::move(s)), seen_(seen) {
      std::lock_guard held(state_->lock);
      key_ = state_->key();
    }
    Receiver(const Receiver& o) : Receiver(o.state_, o.seen_) {}
    Receiver& operator=(const Receiver& o) {
      if (this != &o) *this = Receiver(o);
      return *this;
    }
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)), seen_(o.seen_), key_(o.key_) {}
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
        seen_ = o.seen_;
        key_ = o.key_;
      }
      return *this;
    }
    ~Receiver() { release(); }

    // A value newer than the last one this receiver took; none when there is none.
    std::optional<T> try_recv() {
      std::lock_guard held(state_->lock);
      return take_locked();
    }
    template <class Clock, class Duration>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock held(state_->lock);
      state_->ready.wait_until(held, deadline, [&] { return ready_locked(); });
      return take_locked();
    }
    // A newer value; none once closed or when `stop` is asked.
    std::optional<T> recv(std::stop_token stop = {}) {
      std::unique_lock held(state_->lock);
      state_->ready.wait(held, stop, [&] { return ready_locked(); });
      return take_locked();
    }
    bool ready() const {
      std::lock_guard held(state_->lock);
      return ready_locked();
    }
    bool closed() const {
      std::lock_guard held(state_->lock);
      return state_->sender_gone;
    }
    // The newest value sent (the first before any), without waiting or taking it.
    T latest() const {
      std::lock_guard held(state_->lock);
      return state_->value;
    }
    // As Queue's.
    bool arm(Hook hook) {
      return state_->arm(key_, std::move(hook), [&] { return ready_locked(); });
    }

   private:
    bool ready_locked() const { return state_->version != seen_ || state_->sender_gone; }
    std::optional<T> take_locked() {
      if (state_->version == seen_) return std::nullopt;
      seen_ = state_->version;
      return state_->value;
    }
    void release() {
      if (!state_) return;
      const auto state = std::move(state_);
      std::lock_guard held(state->lock);
      state->disarm_locked(key_);
    }
    std::shared_ptr<State> state_;
    std::uint64_t seen_ = 0;
    std::uint64_t key_ = 0;
  };
};

template <class T>
std::pair<typename Latest<T>::Sender, typename Latest<T>::Receiver> latest(T first) {
  auto s = std::make_shared<typename Latest<T>::State>(std::move(first));
  return {typename Latest<T>::Sender(s), typename Latest<T>::Receiver(s, 0)};
}

}  // namespace channel
