/*
 * Runs coroutine tasks on one thread in steps. spawn stores a root frame in tasks_ and queues it;
 * sleeping tasks come back through timers_ and wakes from other threads through the mutex-guarded
 * inbox, and run_ready feeds them all to resume. Queues hold a task id beside the handle, so an
 * entry whose task has ended is dropped without touching its freed frame. Everything but the
 * inbox, the waker and the pool's creation is unlocked and belongs to the executor's thread.
 */
#include "vdom/executor.hpp"

#include <boost/asio/thread_pool.hpp>
#include <cassert>
#include <stdexcept>

#include "src/logging/logging.hpp"

namespace vdom {

namespace {
const logging::Module log{"vdom"};

Executor*& thread_executor() {
  thread_local Executor* ex = nullptr;
  return ex;
}
}  // namespace

namespace detail {
Scope*& current_scope() {
  thread_local Scope* scope = nullptr;
  return scope;
}
}  // namespace detail

Executor::Executor(Clock& clock) : clock_(clock), previous_(thread_executor()) { thread_executor() = this; }

Executor::~Executor() {
  // Frames first: their waits refer to this executor.
  while (!tasks_.empty()) destroy(tasks_.begin()->first);
  // Pool work may still call wake() or post(), so it must finish while the inbox exists.
  if (pool_) pool_->join();
  thread_executor() = previous_;
}

Executor& Executor::current() {
  auto* ex = thread_executor();
  if (!ex) throw std::logic_error("no executor on this thread");
  return *ex;
}

Executor* Executor::current_or_null() { return thread_executor(); }

TaskId Executor::spawn(Task<void> task, Scope* owner) {
  auto h = task.release();
  if (!h) return 0;
  TaskId id = next_id_++;
  tasks_.emplace(id, Root{h, owner});
  ready_.push_back({id, h});
  return id;
}

void Executor::destroy(TaskId id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  auto frame = it->second.frame;
  // Erased before the frame dies: destructors in the frame may cancel or spawn tasks, which
  // changes tasks_ and could invalidate the iterator.
  tasks_.erase(it);
  frame.destroy();
}

void Executor::cancel(TaskId id) {
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return;
  if (it->second.running) {
    // A running coroutine must not be destroyed; resume() does it once the task has suspended.
    it->second.cancelled = true;
    return;
  }
  destroy(id);
}

void Executor::resume(TaskId id, std::coroutine_handle<> h) {
  auto it = tasks_.find(id);
  if (it == tasks_.end() || it->second.running) return;  // cancelled meanwhile
  it->second.running = true;
  auto frame = it->second.frame;
  Scope* outer_scope = std::exchange(detail::current_scope(), it->second.owner);
  TaskId outer = std::exchange(current_, id);
  // h may be a coroutine nested inside the task, so completion is judged on the root frame below.
  h.resume();
  current_ = outer;
  detail::current_scope() = outer_scope;
  // The task may have spawned others, and a rehash invalidates iterators, so it is looked up
  // again.
  it = tasks_.find(id);
  if (it == tasks_.end()) return;
  it->second.running = false;
  if (frame.done()) {
    auto& promise = std::coroutine_handle<detail::Promise<void>>::from_address(frame.address()).promise();
    if (promise.error) {
      try {
        std::rethrow_exception(promise.error);
      } catch (const std::exception& e) {
        log.error("task ended with an exception", {{"task", id}, {"error", e.what()}});
      } catch (...) { log.error("task ended with an exception", {{"task", id}}); }
    }
    destroy(id);
  } else if (it->second.cancelled) {
    destroy(id);
  }
}

void Executor::take_inbox() {
  std::vector<Ready> wakes;
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(inbox_mutex_);
    // Swapped out so that the calls run without the lock; one that posts again would otherwise
    // deadlock.
    wakes.swap(inbox_wakes_);
    calls.swap(inbox_calls_);
  }
  ready_.insert(ready_.end(), wakes.begin(), wakes.end());
  // The calls are out of the inbox: one that throws must not lose the ones after it.
  for (auto& c : calls) {
    try {
      c();
    } catch (const std::exception& e) {
      log.error("posted call ended with an exception", {{"error", e.what()}});
    } catch (...) { log.error("posted call ended with an exception"); }
  }
}

std::size_t Executor::run_ready() {
  // Timers count as due against the time at the start of the step, so tasks that sleep
  // again cannot keep one step going.
  const auto now = clock_.now();
  std::size_t n = 0;
  for (;;) {
    take_inbox();
    while (!timers_.empty() && timers_.top().at <= now) {
      ready_.push_back({timers_.top().task, timers_.top().h});
      timers_.pop();
    }
    if (ready_.empty()) {
      std::lock_guard lock(inbox_mutex_);
      if (inbox_wakes_.empty() && inbox_calls_.empty()) break;
      continue;
    }
    // Resumed tasks can push to ready_, so the loop walks a separate batch and the additions wait
    // for the next round.
    auto batch = std::move(ready_);
    ready_.clear();
    for (auto& r : batch) {
      resume(r.task, r.h);
      ++n;
    }
  }
  return n;
}

// Timers of ended tasks are discarded once they reach the top, so the event loop does not wake for
// them.
std::optional<TimePoint> Executor::next_deadline() {
  while (!timers_.empty() && !tasks_.contains(timers_.top().task)) timers_.pop();
  if (timers_.empty()) return std::nullopt;
  return timers_.top().at;
}

bool Executor::has_ready() {
  if (!ready_.empty()) return true;
  if (auto d = next_deadline(); d && *d <= clock_.now()) return true;
  std::lock_guard lock(inbox_mutex_);
  return !inbox_wakes_.empty() || !inbox_calls_.empty();
}

void Executor::post(std::function<void()> fn) {
  std::function<void()> waker;
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_calls_.push_back(std::move(fn));
    // Copied under the lock but called outside it, so the waker may itself use the inbox.
    waker = waker_;
  }
  if (waker) waker();
}

void Executor::set_waker(std::function<void()> waker) {
  std::lock_guard lock(inbox_mutex_);
  waker_ = std::move(waker);
}

void Executor::wake(TaskId task, std::coroutine_handle<> h) {
  std::function<void()> waker;
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_wakes_.push_back({task, h});
    waker = waker_;
  }
  if (waker) waker();
}

void Executor::add_timer(TimePoint at, TaskId task, std::coroutine_handle<> h) {
  timers_.push(Timer{at, timer_seq_++, task, h});
}

// With the clock at 0 and d of 10s, a task that keeps sleeping 3s wakes at 3, 6 and 9, and the
// clock ends at 10.
void Executor::advance(VirtualClock& clock, Duration d) {
  const TimePoint end = clock.now() + d;
  // Lets new tasks start first, so their sleeps count from the old time.
  run_ready();
  for (;;) {
    auto next = next_deadline();
    if (!next || *next > end) break;
    if (*next > clock.now()) clock.set(*next);
    run_ready();
  }
  clock.set(end);
  run_ready();
}

boost::asio::thread_pool& Executor::pool() {
  std::call_once(pool_once_, [this] { pool_ = std::make_unique<boost::asio::thread_pool>(4); });
  return *pool_;
}

}  // namespace vdom
