#pragma once
// The main thread's task executor. It owns the spawned tasks, their timers and a
// thread-safe inbox. The program's event loop drives it:
//   ex.set_waker([]{ /* wake the loop, any thread */ });
//   loop: ex.run_ready(); wait until ex.next_deadline() or the waker fires.
// Tests drive it with a VirtualClock and advance().
// A coroutine lambda must take what it uses as parameters: its captures live in the
// lambda object, which is gone before the task runs.
//   spawn([](Signal<int> n) -> Task<void> { co_await sleep(1s); n.set(1); }(count));
// Senders on other threads must not outlive the executor.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "vdom/clock.hpp"
#include "vdom/task.hpp"

namespace boost::asio {
class thread_pool;
}

namespace vdom {

class Scope;
using TaskId = std::uint64_t;

namespace detail {
Scope*& current_scope();
}

class Executor {
 public:
  // Becomes the executor of the calling thread for its lifetime.
  explicit Executor(Clock& clock);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  static Executor& current();
  static Executor* current_or_null();
  Clock& clock() const { return clock_; }

  // Starts a task at the next step. With an owner scope, the task runs with that scope
  // current and is cancelled when the scope is dropped.
  TaskId spawn(Task<void> task, Scope* owner = nullptr);
  // Destroys a task's frame (at once, or when it next yields if it is running now).
  void cancel(TaskId id);
  bool alive(TaskId id) const { return tasks_.contains(id); }
  std::size_t task_count() const { return tasks_.size(); }

  // One step: takes in posted work, fires due timers and resumes every ready task
  // (including tasks made ready meanwhile). Returns the number of resumptions and calls.
  std::size_t run_ready();
  // The earliest pending timer, if any.
  std::optional<TimePoint> next_deadline();
  bool has_ready();

  // Thread-safe: runs fn on the main thread at the next step, and calls the waker. An
  // exception fn throws is logged; the step goes on.
  void post(std::function<void()> fn);
  void set_waker(std::function<void()> waker);

  // Virtual time: moves the clock forward, firing the timers due on the way in order.
  void advance(VirtualClock& clock, Duration d);

  // Awaiter plumbing. wake() is thread-safe.
  TaskId current_task() const { return current_; }
  void wake(TaskId task, std::coroutine_handle<> h);
  void add_timer(TimePoint at, TaskId task, std::coroutine_handle<> h);
  boost::asio::thread_pool& pool();

 private:
  struct Root {
    std::coroutine_handle<> frame;
    Scope* owner = nullptr;
    bool running = false;
    bool cancelled = false;
  };
  struct Ready {
    TaskId task;
    std::coroutine_handle<> h;
  };
  struct Timer {
    TimePoint at;
    std::uint64_t seq;
    TaskId task;
    std::coroutine_handle<> h;
    bool operator>(const Timer& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };

  void resume(TaskId task, std::coroutine_handle<> h);
  void take_inbox();
  void destroy(TaskId id);

  Clock& clock_;
  std::unordered_map<TaskId, Root> tasks_;
  std::vector<Ready> ready_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  TaskId next_id_ = 1;
  std::uint64_t timer_seq_ = 0;
  TaskId current_ = 0;

  std::mutex inbox_mutex_;
  std::vector<Ready> inbox_wakes_;
  std::vector<std::function<void()>> inbox_calls_;
  std::function<void()> waker_;

  std::once_flag pool_once_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
  Executor* previous_ = nullptr;
};

// Waits for a duration of the executor's clock.
struct Sleep {
  Duration d;
  bool await_ready() const noexcept { return d <= Duration::zero(); }
  void await_suspend(std::coroutine_handle<> h) const {
    auto& ex = Executor::current();
    ex.add_timer(ex.clock().now() + d, ex.current_task(), h);
  }
  void await_resume() const noexcept {}
};
inline Sleep sleep(Duration d) { return Sleep{d}; }

// Spawns a task in the current scope (the component rendering, or the scope of the
// listener or task that is running); it is cancelled when that scope is dropped.
TaskId spawn(Task<void> task);

}  // namespace vdom
