#pragma once
// A one-shot: one value from one sending end to one receiver. A sending end dropped unsent
// closes it, so a waiting receiver learns at once that no value comes; a receiver that is
// gone makes `send` report false.
#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "channel/wakeup.hpp"

namespace channel {

template <class T>
class OneShot {
 public:
  struct State : detail::Wakeup {
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    ~Sender() { release(); }

    // False, dropping the value, when the receiver is gone; a second send is ignored.
    bool send(T value) {
      if (!state_) return false;
      bool kept = false;
      detail::change(*state_, [&] {
        kept = !state_->receiver_gone;
        if (kept) state_->value.emplace(std::move(value));
        state_->sender_gone = true;
      });
      state_.reset();
      return kept;
    }

   private:
    void release() {
      if (state_) detail::change(*state_, [&] { state_->sender_gone = true; });
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    ~Receiver() { release(); }

    // The value once it came; none before, and after it was taken.
    std::optional<T> try_recv() {
      std::lock_guard held(state_->lock);
      return std::exchange(state_->value, std::nullopt);
    }
    // Waits for the value; none when the sender went without sending, or `stop` is asked.
    std::optional<T> recv(std::stop_token stop = {}) {
      std::unique_lock held(state_->lock);
      state_->ready.wait(held, stop, [&] { return state_->sender_gone; });
      return std::exchange(state_->value, std::nullopt);
    }
    template <class Clock, class Duration>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock held(state_->lock);
      state_->ready.wait_until(held, deadline, [&] { return state_->sender_gone; });
      return std::exchange(state_->value, std::nullopt);
    }
    // The value came, or never will.
    bool ready() const {
      std::lock_guard held(state_->lock);
      return state_->sender_gone;
    }
    // Nothing is left to take and nothing will come.
    bool closed() const {
      std::lock_guard held(state_->lock);
      return state_->sender_gone && !state_->value;
    }
    // As Queue's; a one-shot has one hook.
    bool arm(Hook hook) {
      return state_->arm(0, std::move(hook), [&] { return state_->sender_gone; });
    }

   private:
    void release() {
      if (!state_) return;
      std::optional<T> dropped;  // destroyed after the lock
      {
        std::lock_guard held(state_->lock);
        state_->receiver_gone = true;
        state_->disarm_locked(0);
        dropped.swap(state_->value);
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };
};

template <class T>
std::pair<typename OneShot<T>::Sender, typename OneShot<T>::Receiver> oneshot() {
  auto s = std::make_shared<typename OneShot<T>::State>();
  return {typename OneShot<T>::Sender(s), typename OneShot<T>::Receiver(s)};
}

}  // namespace channel
