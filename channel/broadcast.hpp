#pragma once
// A broadcast: one sending end, any number of receivers, each reading every value at its own
// pace from one ring of at most `capacity` values and, when values are sent with their sizes,
// at most `most_bytes` of them (the newest value is always kept). Sending never waits: a
// receiver that falls further behind than the ring learns how many values it lost, then reads
// on from the oldest kept. A receiver may take only some values: the others are passed over,
// never wake it, and never make it fall behind while it waits for one it takes.
// Without receivers a value is dropped. Closes once the sending end is gone and every value
// was read.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

#include "channel/wakeup.hpp"

namespace channel {

// The count of values a receiver lost to the ring.
struct Lagged {
  std::uint64_t missed = 0;
};

template <class T>
class Broadcast {
 public:
  struct State : detail::Wakeup {
    State(std::size_t cap, std::size_t most) : capacity(cap), most_bytes(most) {}
    const std::size_t capacity;
    const std::size_t most_bytes;
    std::deque<T> ring;
    std::deque<std::size_t> sizes;  // beside `ring`
    std::size_t bytes = 0;          // the sum of `sizes`
    std::uint64_t first = 0;  // sequence number of ring.front()
    std::size_t receivers = 0;
    bool sender_gone = false;
    // The receivers that take only some values, by key: which, and the sequence number up to
    // which the values sent while its hook waited were all passed over.
    struct Only {
      std::uint64_t key = 0;
      std::function<bool(const T&)> takes;
      std::uint64_t passed = 0;
    };
    std::vector<Only> only;
    Only* only_of(std::uint64_t key) {
      const auto o = std::find_if(only.begin(), only.end(), [key](const Only& x) { return x.key == key; });
      return o == only.end() ? nullptr : &*o;
    }
    const Only* only_of(std::uint64_t key) const {
      const auto o = std::find_if(only.begin(), only.end(), [key](const Only& x) { return x.key == key; });
      return o == only.end() ? nullptr : &*o;
    }
  };

  using Got = std::variant<T, Lagged>;

  class Receiver {
   public:
    Receiver(std::shared_ptr<State> s, std::uint64_t next, std::uint64_t key)
        : state_(std::move(s)), next_(next), key_(key) {}
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)), next_(o.next_), key_(o.key_) {}
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
        next_ = o.next_;
        key_ = o.key_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    std::optional<Got> try_recv() {
      std::lock_guard held(state_->lock);
      return take_locked();
    }
    // A value, the count lost, or none at `deadline`; none at once when closed.
    template <class Clock, class Duration>
    std::optional<Got> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock held(state_->lock);
      state_->ready.wait_until(held, deadline, [&] { return ready_locked(); });
      return take_locked();
    }
    std::optional<Got> recv(std::stop_token stop = {}) {
      std::unique_lock held(state_->lock);
      state_->ready.wait(held, stop, [&] { return ready_locked(); });
      return take_locked();
    }
    bool ready() const {
      std::lock_guard held(state_->lock);
      return ready_locked();
    }
    // The sender is gone and every value was read or passed over.
    bool closed() const {
      std::lock_guard held(state_->lock);
      return state_->sender_gone && !pending_locked();
    }
    // As Queue's.
    bool arm(Hook hook) {
      return state_->arm(key_, std::move(hook), [&] { return ready_locked(); });
    }
    // From now on this receiver takes only the values `takes` accepts; it is called under the
    // broadcast's lock, on the sending thread too, so it only looks at the value.
    void take_only(std::function<bool(const T&)> takes) {
      std::lock_guard held(state_->lock);
      if (auto* o = state_->only_of(key_))
        o->takes = std::move(takes);
      else
        state_->only.push_back({key_, std::move(takes), 0});
    }

   private:
    bool available_locked() const { return next_ < state_->first + state_->ring.size(); }
    // Where reading goes on from `from`: past the values this receiver does not take, to the
    // next one it takes or the end; `from` itself when the ring has dropped it.
    std::uint64_t next_taken_locked(std::uint64_t from) const {
      const auto* o = state_->only_of(key_);
      if (!o) return from;
      from = std::max(from, o->passed);
      if (from < state_->first) return from;
      const std::uint64_t end = state_->first + state_->ring.size();
      while (from < end && !o->takes(state_->ring[from - state_->first])) ++from;
      return from;
    }
    // Something to tell: a value this receiver takes, or what it lost.
    bool pending_locked() const {
      const auto at = next_taken_locked(next_);
      return at < state_->first + state_->ring.size();
    }
    bool ready_locked() const { return pending_locked() || state_->sender_gone; }
    std::optional<Got> take_locked() {
      next_ = next_taken_locked(next_);
      if (next_ < state_->first) {
        Lagged lag{state_->first - next_};
        next_ = state_->first;
        return lag;
      }
      if (!available_locked()) return std::nullopt;
      return state_->ring[next_++ - state_->first];
    }
    void release() {
      if (!state_) return;
      // Outlives the lock: with the sender gone this receiver may hold the last reference.
      const auto state = std::move(state_);
      std::lock_guard held(state->lock);
      --state->receivers;
      state->disarm_locked(key_);
      std::erase_if(state->only, [&](const auto& o) { return o.key == key_; });
    }
    std::shared_ptr<State> state_;
    std::uint64_t next_ = 0;
    std::uint64_t key_ = 0;
  };

  class Sender {
   public:
    explicit Sender(std::size_t capacity, std::size_t most_bytes = std::numeric_limits<std::size_t>::max())
        : state_(std::make_shared<State>(capacity, most_bytes)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (state_) detail::change(*state_, [&] { state_->sender_gone = true; });
    }
    // `bytes`: what the value holds, counted against `most_bytes`. Wakes the receivers that
    // take it; one whose hook waits and that passes it over stays waiting.
    void send(T value, std::size_t bytes = 0) {
      State& s = *state_;
      std::vector<std::pair<std::uint64_t, Hook>> fire;
      {
        std::lock_guard held(s.lock);
        if (s.receivers == 0) return;
        std::vector<std::pair<std::uint64_t, Hook>> waiting;
        for (auto& kh : s.hooks) {
          if (auto* o = s.only_of(kh.first); o && !o->takes(value)) {
            // Armed, it had nothing it takes left to read, so everything up to this value is
            // passed over, however much of it the ring drops meanwhile.
            o->passed = s.first + s.ring.size() + 1;
            waiting.push_back(std::move(kh));
          } else {
            fire.push_back(std::move(kh));
          }
        }
        s.hooks.swap(waiting);
        s.ring.push_back(std::move(value));
        s.sizes.push_back(bytes);
        s.bytes += bytes;
        while (s.ring.size() > s.capacity || (s.bytes > s.most_bytes && s.ring.size() > 1)) {
          s.bytes -= s.sizes.front();
          s.sizes.pop_front();
          s.ring.pop_front();
          ++s.first;
        }
      }
      // As detail::change: the blocked threads, then the hooks, outside the lock.
      s.ready.notify_all();
      for (auto& kh : fire) kh.second();
    }
    // A receiver of every value sent from now on.
    Receiver subscribe() {
      std::lock_guard held(state_->lock);
      ++state_->receivers;
      return Receiver(state_, state_->first + state_->ring.size(), state_->key());
    }
    std::size_t receiver_count() const {
      std::lock_guard held(state_->lock);
      return state_->receivers;
    }

   private:
    std::shared_ptr<State> state_;
  };
};

}  // namespace channel
