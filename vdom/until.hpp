#pragma once
// A task's waits on observable values, which cost nothing, and wake no loop, while nothing
// changes. Race them against sleep_task() for a time limit.
// until: a condition, read as a reader (subscribing to what it reads) and read again only
// when one of those values changes.
//   co_await until([&] { return !file.read().dirty; });
// Watch: whatever a piece of work read or peeked, for a task that redoes the work when its
// inputs change.
//   watch.record([&] { pass(); });  co_await watch.changed();
#include <coroutine>
#include <functional>
#include <utility>

#include "vdom/executor.hpp"
#include "vdom/reactive.hpp"
#include "vdom/task.hpp"

namespace vdom {

namespace detail {

// Wakes its task once, at the first change of anything the last test read.
class ChangeAwaiter final : public Observer {
 public:
  bool test(const std::function<bool()>& holds) { return track(holds); }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    executor_ = &Executor::current();
    task_ = executor_->current_task();
    handle_ = h;
  }
  void await_resume() { unsubscribe_all(); }

 private:
  void changed() override {
    if (handle_) executor_->wake(task_, std::exchange(handle_, {}));
  }

  Executor* executor_ = nullptr;
  TaskId task_ = 0;
  std::coroutine_handle<> handle_;
};

}  // namespace detail

// Records what a piece of work reads or peeks outside any reader, and wakes a task at the
// first change of any of it after the work. Changes the work makes itself are not counted.
class Watch {
 public:
  Watch() = default;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Runs f, recording anew what it looks at.
  template <class F>
  decltype(auto) record(F&& f) {
    recorder_.unsubscribe_all();
    recorder_.recording = true;
    recorder_.changed_since = false;
    Observer* outer = std::exchange(detail::current_recorder(), &recorder_);
    struct Restore {
      Recorder& r;
      Observer* outer;
      ~Restore() {
        detail::current_recorder() = outer;
        r.recording = false;
      }
    } restore{recorder_, outer};
    return std::forward<F>(f)();
  }

  // Returns at the first change after the last record (at once when there was one already).
  Task<void> changed() {
    // A named awaiter: g++ 12 mishandles temporaries in co_await.
    Awaiter awaiter{recorder_};
    co_await awaiter;
  }

 private:
  struct Recorder final : Observer {
    bool recording = false;
    bool changed_since = false;
    Executor* executor = nullptr;
    TaskId task = 0;
    std::coroutine_handle<> waiting;

    void changed() override {
      if (recording) return;
      changed_since = true;
      if (waiting) executor->wake(task, std::exchange(waiting, {}));
    }
  };
  // Disarms itself when its task is cancelled while it waits.
  struct Awaiter {
    Recorder& r;
    bool await_ready() const noexcept { return r.changed_since; }
    void await_suspend(std::coroutine_handle<> h) {
      r.executor = &Executor::current();
      r.task = r.executor->current_task();
      r.waiting = h;
    }
    void await_resume() const noexcept {}
    ~Awaiter() { r.waiting = {}; }
  };

  Recorder recorder_;
};

// Returns once `holds` gives true: at once when it does already. It is tested again when the
// task resumes, so a value changed back before then keeps the task waiting.
inline Task<void> until(std::function<bool()> holds) {
  for (;;) {
    detail::ChangeAwaiter awaiter;
    if (awaiter.test(holds)) co_return;
    co_await awaiter;
  }
}

}  // namespace vdom
