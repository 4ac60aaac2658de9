#pragma once
// The supervisor's process-wide values, shared with the menu-bar agent and the stop jobs.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::supervisor {

// The running engine child's pid, 0 for none.
inline std::atomic<std::uint32_t> ENGINE_PID{0};
// A quit of the whole helper was asked.
inline std::atomic<bool> QUIT{false};
// A restart of the engine was asked.
inline std::atomic<bool> RESTART{false};
// The engine reports a running measurement ("run 1" / "run 0" on its standard output).
inline std::atomic<bool> MEASURING{false};
// The last web child ended with code 3 and no later one has yet run longer than 10 s.
inline std::atomic<bool> WEB_PORT_TAKEN{false};
// The engine was restarted: the web child must be restarted too.
inline std::atomic<bool> NEW_ENGINE{false};
// A stop job of that kind is running.
inline std::atomic<bool> STOPPING_ENGINE{false};
inline std::atomic<bool> STOPPING_MEASUREMENT{false};

// Publishes the engine child's pid (0 after it ended, before it is reaped).
void engine_pid(std::uint32_t pid);
// SIGKILL to `pid` while it is still the published engine child: false when the kill failed.
bool kill_engine(std::uint32_t pid);

// One line for the status menu, empty at start.
void set_state(std::string_view text);
std::string state();

}  // namespace engine::supervisor
