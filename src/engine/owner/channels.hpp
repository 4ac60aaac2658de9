#pragma once
// The three channels around the engine thread: the request queue (many senders, one
// receiver), the change broadcast (a ring every subscriber reads at its own pace) and the
// latest-value frames channel.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace engine::owner {

// Changes a channel's shared state under its lock, then wakes every receiver waiting on it.
template <class State, class Change>
void changed(State& state, Change change) {
  {
    std::lock_guard lock(state.lock);
    change();
  }
  state.ready.notify_all();
}

// ---- request queue: unbounded, many producers, one consumer ----------------------------

template <class T>
class Queue {
 public:
  struct State {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<T> items;
    bool receiver_gone = false;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // False, dropping the value, once the receiver is gone.
    bool send(T value) const {
      {
        std::lock_guard lock(state_->lock);
        if (state_->receiver_gone) return false;
        state_->items.push_back(std::move(value));
      }
      state_->ready.notify_one();
      return true;
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      std::lock_guard lock(state_->lock);
      state_->receiver_gone = true;
      state_->items.clear();
    }
    // The next value, waiting at most until `deadline`.
    template <class Clock, class Duration>
    std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock lock(state_->lock);
      if (!state_->ready.wait_until(lock, deadline, [&] { return !state_->items.empty(); }))
        return std::nullopt;
      return pop();
    }
    std::optional<T> try_recv() {
      std::lock_guard lock(state_->lock);
      if (state_->items.empty()) return std::nullopt;
      return pop();
    }

   private:
    T pop() {
      T value = std::move(state_->items.front());
      state_->items.pop_front();
      return value;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

// ---- change broadcast: a ring of `capacity` entries, read by any number of receivers ----

// A receiver that fell behind the ring learns how many entries it lost.
struct Lagged {
  std::uint64_t missed = 0;
};

template <class T>
class Broadcast {
 public:
  struct State {
    explicit State(std::size_t cap) : capacity(cap) {}
    std::mutex lock;
    std::condition_variable ready;
    const std::size_t capacity;
    std::deque<T> ring;
    std::uint64_t first = 0;  // sequence number of ring.front()
    std::size_t receivers = 0;
    bool sender_gone = false;
  };

  class Receiver {
   public:
    Receiver(std::shared_ptr<State> s, std::uint64_t next) : state_(std::move(s)), next_(next) {}
    Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)), next_(o.next_) {}
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        release();
        state_ = std::move(o.state_);
        next_ = o.next_;
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // An entry, the count of entries lost to the ring, or none at `deadline`; none at once
    // when the sender is gone and everything was read (see closed()).
    template <class Clock, class Duration>
    std::optional<std::variant<T, Lagged>> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock lock(state_->lock);
      state_->ready.wait_until(lock, deadline, [&] { return available() || state_->sender_gone; });
      return take();
    }
    std::optional<std::variant<T, Lagged>> try_recv() {
      std::lock_guard lock(state_->lock);
      return take();
    }
    // The sender is gone and every entry was read.
    bool closed() const {
      std::lock_guard lock(state_->lock);
      return state_->sender_gone && !available();
    }

   private:
    bool available() const { return next_ < state_->first + state_->ring.size(); }
    std::optional<std::variant<T, Lagged>> take() {
      if (next_ < state_->first) {
        Lagged lag{state_->first - next_};
        next_ = state_->first;
        return lag;
      }
      if (!available()) return std::nullopt;
      return state_->ring[next_++ - state_->first];
    }
    void release() {
      if (!state_) return;
      // Outlives the lock: with the sender gone this receiver may hold the last reference.
      const auto state = std::move(state_);
      std::lock_guard lock(state->lock);
      --state->receivers;
    }
    std::shared_ptr<State> state_;
    std::uint64_t next_ = 0;
  };

  class Sender {
   public:
    explicit Sender(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (state_) changed(*state_, [&] { state_->sender_gone = true; });
    }
    // Never blocks; without receivers the entry is dropped.
    void send(T value) {
      changed(*state_, [&] {
        if (state_->receivers == 0) return;
        state_->ring.push_back(std::move(value));
        if (state_->ring.size() > state_->capacity) {
          state_->ring.pop_front();
          ++state_->first;
        }
      });
    }
    // A receiver that sees every entry sent from now on.
    Receiver subscribe() {
      std::lock_guard lock(state_->lock);
      ++state_->receivers;
      return Receiver(state_, state_->first + state_->ring.size());
    }
    std::size_t receiver_count() const {
      std::lock_guard lock(state_->lock);
      return state_->receivers;
    }

   private:
    std::shared_ptr<State> state_;
  };
};

// ---- frames: only the newest value is kept ------------------------------------------------

template <class T>
class Latest {
 public:
  struct State {
    std::mutex lock;
    std::condition_variable ready;
    T value{};
    std::uint64_t version = 0;
    bool sender_gone = false;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // A value newer than the last one this receiver took, waiting at most until `deadline`;
    // none when there is none or the sender is gone.
    template <class Clock, class Duration>
    std::optional<T> changed_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock lock(state_->lock);
      state_->ready.wait_until(lock, deadline,
                               [&] { return state_->version != seen_ || state_->sender_gone; });
      if (state_->version == seen_) return std::nullopt;
      seen_ = state_->version;
      return state_->value;
    }
    bool closed() const {
      std::lock_guard lock(state_->lock);
      return state_->sender_gone;
    }

   private:
    std::shared_ptr<State> state_;
    std::uint64_t seen_ = 0;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (state_) changed(*state_, [&] { state_->sender_gone = true; });
    }
    void send(T value) {
      changed(*state_, [&] {
        state_->value = std::move(value);
        ++state_->version;
      });
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make(T initial) {
    auto s = std::make_shared<State>();
    s->value = std::move(initial);
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace engine::owner
