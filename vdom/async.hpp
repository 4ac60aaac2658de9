#pragma once
// Combinators of main-thread tasks: the race of two waits, and blocking work on the
// executor's thread pool whose result comes back to the main thread.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

#include "vdom/executor.hpp"
#include "vdom/task.hpp"

namespace vdom {

template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

template <class A, class B>
struct RaceState {
  std::optional<std::variant<ValueOf<A>, ValueOf<B>>> result;
  std::exception_ptr error;
  TaskId ids[2] = {0, 0};
  TaskId parent = 0;
  std::coroutine_handle<> parent_h;
  bool done = false;
};

template <std::size_t I, class T, class S>
Task<void> race_arm(std::shared_ptr<S> st, Task<T> t) {
  std::exception_ptr err;
  std::optional<ValueOf<T>> v;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(t);
      v.emplace();
    } else {
      v.emplace(co_await std::move(t));
    }
  } catch (...) { err = std::current_exception(); }
  if (st->done) co_return;
  st->done = true;
  if (err)
    st->error = err;
  else
    st->result.emplace(std::in_place_index<I>, std::move(*v));
  auto& ex = Executor::current();
  ex.cancel(st->ids[1 - I]);
  ex.wake(st->parent, st->parent_h);
}

template <class A, class B>
struct RaceAwaiter {
  std::shared_ptr<RaceState<A, B>> st;
  Task<A> a;
  Task<B> b;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    auto& ex = Executor::current();
    st->parent = ex.current_task();
    st->parent_h = h;
    st->ids[0] = ex.spawn(race_arm<0>(st, std::move(a)), current_scope());
    st->ids[1] = ex.spawn(race_arm<1>(st, std::move(b)), current_scope());
  }
  void await_resume() {}
  ~RaceAwaiter() {
    // The racing task was cancelled: its arms go with it.
    if (st && !st->done)
      if (auto* ex = Executor::current_or_null()) {
        ex->cancel(st->ids[0]);
        ex->cancel(st->ids[1]);
      }
  }
};

template <class R>
struct BlockingState {
  std::mutex m;
  std::optional<ValueOf<R>> value;
  std::exception_ptr error;
};

template <class R>
struct BlockingAwaiter {
  std::function<R()> fn;
  std::shared_ptr<BlockingState<R>> st = std::make_shared<BlockingState<R>>();
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    auto& ex = Executor::current();
    TaskId task = ex.current_task();
    boost::asio::post(ex.pool(), [fn = std::move(fn), st = st, ex = &ex, task, h] {
      std::optional<ValueOf<R>> v;
      std::exception_ptr err;
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          v.emplace();
        } else {
          v.emplace(fn());
        }
      } catch (...) { err = std::current_exception(); }
      {
        std::lock_guard lock(st->m);
        st->value = std::move(v);
        st->error = err;
      }
      ex->wake(task, h);
    });
  }
  R await_resume() {
    std::lock_guard lock(st->m);
    if (st->error) std::rethrow_exception(st->error);
    if constexpr (!std::is_void_v<R>) return std::move(*st->value);
  }
};

}  // namespace detail

// Waits for the first of two tasks; the other is cancelled. The result's index says
// which one finished (void results are std::monostate).
template <class A, class B>
Task<std::variant<ValueOf<A>, ValueOf<B>>> race(Task<A> a, Task<B> b) {
  auto st = std::make_shared<detail::RaceState<A, B>>();
  // A named awaiter: g++ 12 mishandles aggregate temporaries in co_await.
  detail::RaceAwaiter<A, B> aw{st, std::move(a), std::move(b)};
  co_await aw;
  if (st->error) std::rethrow_exception(st->error);
  co_return std::move(*st->result);
}

// Runs fn on the executor's pool and resumes the calling task on the main thread with
// its result. A cancelled caller lets the work finish and drops the result.
template <class F, class R = std::invoke_result_t<F&>>
Task<R> blocking(F fn) {
  detail::BlockingAwaiter<R> aw{std::function<R()>(std::move(fn))};
  co_return co_await aw;
}

// Turns any awaitable (a channel receive, a sleep) into a task, for race().
template <class Aw>
auto as_task(Aw aw) -> Task<decltype(std::declval<Aw&>().await_resume())> {
  co_return co_await aw;
}
inline Task<void> sleep_task(Duration d) { co_await sleep(d); }

}  // namespace vdom
