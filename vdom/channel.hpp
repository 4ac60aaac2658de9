#pragma once
// The channel library's kinds, awaited by tasks of the main thread's executor. Senders may
// live on any thread; a receiver is awaited by one task at a time.
//   one-shot:      auto [tx, rx] = oneshot<int>();   co_await recv(rx) -> optional<int>
//   queue:         auto [tx, rx] = queue<Msg>();     every value, in order
//   latest value:  auto [tx, rx] = latest<Frame>();  only the newest value is kept
// recv() gives nullopt once every sender is gone and nothing is left to take.
#include <coroutine>
#include <utility>

#include "channel/latest.hpp"
#include "channel/oneshot.hpp"
#include "channel/queue.hpp"
#include "vdom/executor.hpp"

namespace vdom {

template <class T>
using OneShotSender = typename channel::OneShot<T>::Sender;
template <class T>
using OneShotReceiver = typename channel::OneShot<T>::Receiver;
template <class T>
using QueueSender = typename channel::Queue<T>::Sender;
template <class T>
using QueueReceiver = typename channel::Queue<T>::Receiver;
template <class T>
using LatestSender = typename channel::Latest<T>::Sender;
template <class T>
using LatestReceiver = typename channel::Latest<T>::Receiver;

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> oneshot() {
  return channel::oneshot<T>();
}
template <class T>
std::pair<QueueSender<T>, QueueReceiver<T>> queue() {
  return channel::queue<T>();
}
// Starts from a default value, which counts as seen.
template <class T>
std::pair<LatestSender<T>, LatestReceiver<T>> latest() {
  return channel::latest(T{});
}

// Ready when the receiver has something to take or is closed; the sender's hook wakes the
// waiting task through the executor.
template <class Receiver>
struct RecvAwaiter {
  Receiver& rx;
  bool await_ready() { return rx.ready(); }
  bool await_suspend(std::coroutine_handle<> h) {
    auto& ex = Executor::current();
    return rx.arm([&ex, task = ex.current_task(), h] { ex.wake(task, h); });
  }
  auto await_resume() { return rx.try_recv(); }
};

// The receiver's next value, none once it is closed.
template <class Receiver>
RecvAwaiter<Receiver> recv(Receiver& rx) {
  return {rx};
}

}  // namespace vdom
