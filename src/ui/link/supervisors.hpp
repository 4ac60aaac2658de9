#pragma once
// The engine supervisors this window started, and how each ended. An engine stops in order
// whenever its supervisor ends; one whose supervisor was killed by a signal was not stopped by
// anyone, and the window starts an engine again.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace ui::link {

// Records `pid`, just started, as a supervisor of this window's.
void supervisor_started(pid_t pid);

// Reaps started supervisor `pid` once it has ended and records how: false while it runs. Only
// its own waiter calls this.
bool reap_supervisor(pid_t pid);

// The parent of engine process `engine` when that is a supervisor this window started and has
// not reaped; none for an engine started elsewhere or one already gone.
std::optional<pid_t> supervisor_of(std::uint32_t engine);

// Whether started supervisor `pid` ended by a signal; false while it runs or when it exited. A
// supervisor whose main thread has ended while its other threads are still going is waited for
// (briefly), since its engine learns of that end first. May block: not for the window's thread.
bool supervisor_killed(pid_t pid);

}  // namespace ui::link
