#include "src/engine/supervisor/shared.hpp"

#include <signal.h>
#include <sys/types.h>

#include <mutex>

namespace engine::supervisor {

namespace {
std::mutex state_lock;
std::string state_text;
// Orders a kill against the end of the engine child, so no signal reaches a reaped pid.
std::mutex engine_lock;
}  // namespace

void engine_pid(std::uint32_t pid) {
  std::lock_guard lock(engine_lock);
  ENGINE_PID.store(pid);
}

bool kill_engine(std::uint32_t pid) {
  std::lock_guard lock(engine_lock);
  if (pid == 0 || ENGINE_PID.load() != pid) return true;
  return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void set_state(std::string_view text) {
  std::lock_guard lock(state_lock);
  state_text.assign(text);
}

std::string state() {
  std::lock_guard lock(state_lock);
  return state_text;
}

}  // namespace engine::supervisor
