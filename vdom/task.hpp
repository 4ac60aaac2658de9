/*
 * Awaiting a task stores the caller in the promise and jumps into the body; when the body ends,
 * the final awaiter jumps back to that caller, which takes the value or rethrows the stored
 * exception. The Task object owns the coroutine frame until release, and the result lives in that
 * frame, so the Task has to outlive the await.
 */
#pragma once
// Coroutine tasks of the main thread. A Task<T> starts when it is awaited or spawned on
// the executor; destroying a suspended task cancels it (its pending waits are forgotten).
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace vdom {

template <class T = void>
class Task;

namespace detail {

struct FinalAwaiter {
  // Suspends at the end so that the frame, and the result in its promise, remain until the owner
  // destroys them.
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    if (auto c = h.promise().continuation) return c;
    // Without an awaiting caller, control returns to whoever resumed the task.
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object();
  void return_void() {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() { reset(); }

  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    // Set before the body runs, since a body that never suspends reaches the final awaiter during
    // this same transfer.
    h_.promise().continuation = caller;
    return h_;
  }
  T await_resume() {
    if (h_.promise().error) std::rethrow_exception(h_.promise().error);
    // Moves the value out of the frame, so a task can be awaited for its value once.
    if constexpr (!std::is_void_v<T>) return std::move(*h_.promise().value);
  }

  Handle handle() const { return h_; }
  // The caller takes over the frame; the destructor no longer destroys it.
  Handle release() { return std::exchange(h_, {}); }

 private:
  void reset() {
    if (h_) h_.destroy();
    h_ = {};
  }
  Handle h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace vdom
