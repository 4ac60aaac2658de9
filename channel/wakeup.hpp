#pragma once
// What every channel kind shares: one lock over its state, the threads blocked on it (the
// blocking face), and one pending wake-up hook per receiver (what the awaitable faces arm).
// A change runs under the lock; the hooks it fires run after the lock is let go, on the
// sending thread, so a hook only posts or wakes, never waits.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace channel {

// Run once, on the thread that made the receiver ready; replaced by a later arm.
using Hook = std::function<void()>;

namespace detail {

struct Wakeup {
  std::mutex lock;
  std::condition_variable_any ready;
  std::vector<std::pair<std::uint64_t, Hook>> hooks;
  std::uint64_t next_key = 0;

  // A key for a new receiver's hook; under the lock.
  std::uint64_t key() { return next_key++; }

  // Keeps `hook` for receiver `key` unless `is_ready()` holds; false then, and the hook is not
  // kept. Under no lock.
  template <class Ready>
  bool arm(std::uint64_t key, Hook hook, Ready is_ready) {
    Hook replaced;  // dropped outside the lock
    std::lock_guard held(lock);
    if (is_ready()) return false;
    for (auto& [k, h] : hooks)
      if (k == key) {
        replaced = std::exchange(h, std::move(hook));
        return true;
      }
    hooks.emplace_back(key, std::move(hook));
    return true;
  }

  // Under the lock.
  void disarm_locked(std::uint64_t key) {
    std::erase_if(hooks, [key](const auto& kh) { return kh.first == key; });
  }
};

// Changes the state under its lock, then wakes every blocked thread and runs every armed hook.
template <class Change>
void change(Wakeup& w, Change&& f) {
  std::vector<std::pair<std::uint64_t, Hook>> fire;
  {
    std::lock_guard held(w.lock);
    f();
    fire.swap(w.hooks);
  }
  w.ready.notify_all();
  for (auto& [key, hook] : fire) hook();
}

// Closes a channel when the last copy of its sending end goes.
template <class State>
struct SenderLife {
  std::shared_ptr<State> state;
  explicit SenderLife(std::shared_ptr<State> s) : state(std::move(s)) {}
  SenderLife(const SenderLife&) = delete;
  SenderLife& operator=(const SenderLife&) = delete;
  ~SenderLife() {
    Hook gone;
    change(*state, [&] {
      state->sender_gone = true;
      if constexpr (requires { state->sender_gone_hook; }) gone = std::move(state->sender_gone_hook);
    });
    if (gone) gone();
  }
};

}  // namespace detail
}  // namespace channel
