#pragma once
// A queue: any number of sending ends, one receiving end, every value in order. Unbounded, or
// bounded to a capacity, where `send` waits for room and `offer` refuses. It closes for the
// receiver once every sending end is gone (what waits is still taken first), and for the
// senders once the receiving end is gone (what waits is dropped, outside the lock).
//   auto [tx, rx] = channel::queue<int>();
//   tx.send(1);  rx.recv() -> optional<int>: none once closed and empty
#include <chrono>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "channel/wakeup.hpp"

namespace channel {

inline constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

template <class T>
class Queue {
 public:
  struct State : detail::Wakeup {
    explicit State(std::size_t cap) : capacity(cap) {}
    const std::size_t capacity;
    std::deque<T> items;
    bool sender_gone = false;
    bool receiver_gone = false;
    Hook sender_gone_hook;
  };

  class Receiver;

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : life_(std::make_shared<detail::SenderLife<State>>(std::move(s))) {}

    // Waits for room in a bounded queue; false, dropping the value, once the receiver is gone.
    bool send(T value) const {
      auto& s = *life_->state;
      bool kept = false;
      {
        std::unique_lock held(s.lock);
        s.ready.wait(held, [&] { return s.receiver_gone || s.items.size() < s.capacity; });
        if (!s.receiver_gone) {
          s.items.push_back(std::move(value));
          kept = true;
        }
      }
      if (kept) wake(s);
      return kept;
    }

    // Never waits: the value back when the queue is full or the receiver is gone.
    std::optional<T> offer(T value) const {
      auto& s = *life_->state;
      {
        std::lock_guard held(s.lock);
        if (s.receiver_gone || s.items.size() >= s.capacity) return value;
        s.items.push_back(std::move(value));
      }
      wake(s);
      return std::nullopt;
    }

    // True when this end feeds `receiver`.
    bool feeds(const Receiver& receiver) const;

   private:
    static void wake(State& s) {
      detail::change(s, [] {});
    }
    std::shared_ptr<detail::SenderLife<State>> life_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {
      std::lock_guard held(state_->lock);
      key_ = state_->key();
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
        key_ = other.key_;
      }
      return *this;
    }
    ~Receiver() { release(); }

    std::optional<T> try_recv() {
      std::lock_guard held(state_->lock);
      return pop_locked();
    }
    // The next value, waiting at most until `deadline`; none then, or once closed and empty.
    template <class Clock, class Duration>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock held(state_->lock);
      state_->ready.wait_until(held, deadline, [&] { return ready_locked(); });
      return pop_locked();
    }
    // The next value; none once closed and empty, or when `stop` is asked.
    std::optional<T> recv(std::stop_token stop = {}) {
      std::unique_lock held(state_->lock);
      state_->ready.wait(held, stop, [&] { return ready_locked(); });
      return pop_locked();
    }
    // Everything waiting, after waiting for at least one value; empty once closed and empty.
    std::vector<T> recv_all() {
      std::vector<T> all;
      {
        std::unique_lock held(state_->lock);
        state_->ready.wait(held, [&] { return ready_locked(); });
        all.assign(std::make_move_iterator(state_->items.begin()), std::make_move_iterator(state_->items.end()));
        state_->items.clear();
      }
      state_->ready.notify_all();
      return all;
    }
    // A value waits, or the queue is closed.
    bool ready() const {
      std::lock_guard held(state_->lock);
      return ready_locked();
    }
    // Every sender is gone and nothing waits.
    bool closed() const {
      std::lock_guard held(state_->lock);
      return state_->sender_gone && state_->items.empty();
    }
    // Runs `hook` once, from the sending thread, when this end becomes ready; false, without
    // keeping it, when it already is.
    bool arm(Hook hook) {
      return state_->arm(key_, std::move(hook), [&] { return ready_locked(); });
    }
    // Runs `hook` once, on the thread that drops the last sending end (at once when that is
    // gone already), whether or not this end waits; dropped with this end.
    void on_sender_gone(Hook hook) {
      {
        std::lock_guard held(state_->lock);
        if (!state_->sender_gone) {
          state_->sender_gone_hook = std::move(hook);
          return;
        }
      }
      hook();
    }

   private:
    friend class Sender;
    bool ready_locked() const { return !state_->items.empty() || state_->sender_gone; }
    std::optional<T> pop_locked() {
      if (state_->items.empty()) return std::nullopt;
      T value = std::move(state_->items.front());
      state_->items.pop_front();
      // A sender may wait for room.
      if (state_->capacity != UNBOUNDED) state_->ready.notify_all();
      return value;
    }
    void release() {
      if (!state_) return;
      std::deque<T> dropped;  // destroyed after the lock: a value's end may run anything
      Hook unused;
      {
        std::lock_guard held(state_->lock);
        state_->receiver_gone = true;
        state_->disarm_locked(key_);
        unused = std::move(state_->sender_gone_hook);
        dropped.swap(state_->items);
      }
      state_->ready.notify_all();
      state_.reset();
    }
    std::shared_ptr<State> state_;
    std::uint64_t key_ = 0;
  };
};

template <class T>
bool Queue<T>::Sender::feeds(const Receiver& receiver) const {
  return life_->state == receiver.state_;
}

// Unbounded unless a capacity is given.
template <class T>
std::pair<typename Queue<T>::Sender, typename Queue<T>::Receiver> queue(std::size_t capacity = UNBOUNDED) {
  auto s = std::make_shared<typename Queue<T>::State>(capacity);
  return {typename Queue<T>::Sender(s), typename Queue<T>::Receiver(s)};
}

}  // namespace channel
