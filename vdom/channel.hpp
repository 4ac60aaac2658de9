#pragma once
// Channels into main-thread tasks. Senders may live on any thread; the receiving end is
// awaited by one task of the main thread's executor.
//   one-shot:      auto [tx, rx] = oneshot<int>();   co_await rx.recv() -> optional<int>
//   queue:         auto [tx, rx] = queue<Msg>();     every value, in order
//   latest value:  auto [tx, rx] = latest<Frame>();  only the newest value is kept
// recv() gives nullopt once every sender is gone and nothing is left to take.
#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vdom/executor.hpp"

namespace vdom {

namespace detail {

// The one task waiting on a channel.
struct Waiter {
  Executor* ex = nullptr;
  TaskId task = 0;
  std::coroutine_handle<> h;
  static Waiter here(std::coroutine_handle<> h) {
    auto& ex = Executor::current();
    return Waiter{&ex, ex.current_task(), h};
  }
  void wake_and_clear() {
    if (ex) ex->wake(task, h);
    ex = nullptr;
  }
};

// Shared between the senders; closes the channel when the last sender goes.
template <class S>
struct SenderLife {
  std::shared_ptr<S> s;
  explicit SenderLife(std::shared_ptr<S> st) : s(std::move(st)) {}
  ~SenderLife() { s->close(); }
};

// Generic awaiter: ready when take() gives a value or the channel closed.
template <class S, class T>
struct RecvAwaiter {
  std::shared_ptr<S> s;
  std::optional<T> got;
  bool await_ready() {
    std::lock_guard lock(s->m);
    return s->ready_locked();
  }
  bool await_suspend(std::coroutine_handle<> h) {
    std::lock_guard lock(s->m);
    if (s->ready_locked()) return false;
    s->waiter = Waiter::here(h);
    return true;
  }
  std::optional<T> await_resume() {
    std::lock_guard lock(s->m);
    s->waiter = {};
    return s->take_locked();
  }
};

template <class T>
struct OneShotState {
  std::mutex m;
  std::optional<T> value;
  bool closed = false;
  Waiter waiter;
  bool ready_locked() const { return value.has_value() || closed; }
  std::optional<T> take_locked() {
    auto v = std::move(value);
    value.reset();
    closed = true;
    return v;
  }
  void close() {
    std::lock_guard lock(m);
    closed = true;
    waiter.wake_and_clear();
  }
};

template <class T>
struct QueueState {
  std::mutex m;
  std::deque<T> items;
  bool closed = false;
  Waiter waiter;
  bool ready_locked() const { return !items.empty() || closed; }
  std::optional<T> take_locked() {
    if (items.empty()) return std::nullopt;
    T v = std::move(items.front());
    items.pop_front();
    return v;
  }
  void close() {
    std::lock_guard lock(m);
    closed = true;
    waiter.wake_and_clear();
  }
};

template <class T>
struct LatestState {
  std::mutex m;
  std::optional<T> value;
  std::uint64_t version = 0;
  std::uint64_t seen = 0;
  bool closed = false;
  Waiter waiter;
  bool ready_locked() const { return version != seen || closed; }
  std::optional<T> take_locked() {
    if (version == seen) return std::nullopt;
    seen = version;
    return value;
  }
  void close() {
    std::lock_guard lock(m);
    closed = true;
    waiter.wake_and_clear();
  }
};

}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s)
      : life_(std::make_unique<detail::SenderLife<detail::OneShotState<T>>>(std::move(s))) {}
  // Sends the value; a second send is ignored.
  void send(T v) {
    if (!life_) return;
    auto& s = *life_->s;
    {
      std::lock_guard lock(s.m);
      if (!s.closed && !s.value) s.value.emplace(std::move(v));
      s.waiter.wake_and_clear();
    }
    life_.reset();
  }

 private:
  std::unique_ptr<detail::SenderLife<detail::OneShotState<T>>> life_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  detail::RecvAwaiter<detail::OneShotState<T>, T> recv() { return {s_, {}}; }

 private:
  std::shared_ptr<detail::OneShotState<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

template <class T>
class QueueSender {
 public:
  explicit QueueSender(std::shared_ptr<detail::QueueState<T>> s)
      : life_(std::make_shared<detail::SenderLife<detail::QueueState<T>>>(std::move(s))) {}
  // False when the receiver is gone.
  bool send(T v) const {
    auto& s = *life_->s;
    std::lock_guard lock(s.m);
    if (s.closed) return false;
    s.items.push_back(std::move(v));
    s.waiter.wake_and_clear();
    return true;
  }

 private:
  std::shared_ptr<detail::SenderLife<detail::QueueState<T>>> life_;
};

template <class T>
class QueueReceiver {
 public:
  explicit QueueReceiver(std::shared_ptr<detail::QueueState<T>> s) : s_(std::move(s)) {}
  QueueReceiver(QueueReceiver&&) = default;
  QueueReceiver& operator=(QueueReceiver&&) = default;
  ~QueueReceiver() {
    if (s_) s_->close();
  }
  detail::RecvAwaiter<detail::QueueState<T>, T> recv() { return {s_, {}}; }
  std::optional<T> try_recv() {
    std::lock_guard lock(s_->m);
    return s_->take_locked();
  }

 private:
  std::shared_ptr<detail::QueueState<T>> s_;
};

template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> queue() {
  auto s = std::make_shared<detail::QueueState<T>>();
  return {QueueSender<T>(s), QueueReceiver<T>(s)};
}

template <class T>
class LatestSender {
 public:
  explicit LatestSender(std::shared_ptr<detail::LatestState<T>> s)
      : life_(std::make_shared<detail::SenderLife<detail::LatestState<T>>>(std::move(s))) {}
  void send(T v) const {
    auto& s = *life_->s;
    std::lock_guard lock(s.m);
    s.value = std::move(v);
    ++s.version;
    s.waiter.wake_and_clear();
  }

 private:
  std::shared_ptr<detail::SenderLife<detail::LatestState<T>>> life_;
};

template <class T>
class LatestReceiver {
 public:
  explicit LatestReceiver(std::shared_ptr<detail::LatestState<T>> s) : s_(std::move(s)) {}
  // Waits for a value newer than the last one taken.
  detail::RecvAwaiter<detail::LatestState<T>, T> recv() { return {s_, {}}; }

 private:
  std::shared_ptr<detail::LatestState<T>> s_;
};

template <class T>
std::pair<LatestSender<T>, LatestReceiver<T>> latest() {
  auto s = std::make_shared<detail::LatestState<T>>();
  return {LatestSender<T>(s), LatestReceiver<T>(s)};
}

}  // namespace vdom
