#pragma once
// The supervisor's shared values: one per supervisor, made by whoever runs it (the supervisor
// role, the menu-bar agent, a test) and handed to the loops, the stop jobs and the agent's menu.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace engine::supervisor {

// A background job of one kind: a request while one runs is dropped.
struct JobSlot {
  std::atomic<bool> busy{false};
  std::mutex lock;
  // The last job's thread, joined by the next job of this kind or with the slot.
  std::jthread thread;
};

class Control {
 public:
  Control();
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // A quit of the whole helper was asked (the agent's menu, the session's end, a stop signal).
  std::atomic<bool> quit{false};
  // A restart of the engine was asked.
  std::atomic<bool> restart{false};
  // The engine reports a running measurement ("run 1" / "run 0" on its standard output).
  std::atomic<bool> measuring{false};
  // The last web child ended with code 3 and no later one has yet run longer than 10 s.
  std::atomic<bool> web_port_taken{false};
  // The engine was restarted: the web child must be restarted too.
  std::atomic<bool> new_engine{false};

  // The running engine child's pid, 0 for none.
  std::uint32_t engine_pid() const { return engine_pid_.load(); }
  // Publishes the engine child's pid (0 after it ended, before it is reaped).
  void set_engine_pid(std::uint32_t pid);
  // SIGKILL to `pid` while it is still the published engine child: false when the kill failed.
  bool kill_engine(std::uint32_t pid);

  // One line for the status menu, empty at start.
  void set_state(std::string_view text);
  std::string state() const;

  // From a signal handler: asks for a quit and wakes the engine loop. Async-signal-safe.
  void stop_signal(int number);
  // The stop signal received since the last call, 0 for none; empties the wake-up.
  int take_stop_signal();
  // Readable while a stop signal waits to be taken; -1 when no wake-up could be made.
  int wake_fd() const { return wake_; }

 private:
  std::atomic<std::uint32_t> engine_pid_{0};
  std::atomic<int> signal_{0};
  int wake_;
  mutable std::mutex state_lock_;
  std::string state_;
  // Orders a kill against the end of the engine child, so no signal reaches a reaped pid.
  std::mutex engine_lock_;

 public:
  // Declared last so that a running stop job is joined before the values it uses go.
  JobSlot stopping_engine;
  JobSlot stopping_measurement;
};

}  // namespace engine::supervisor
