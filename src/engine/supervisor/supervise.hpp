#pragma once
// Keeps the engine and the web remote running as children of this executable.

namespace engine::supervisor {

// Runs the engine loop on the calling thread after starting the web-child thread. 0 when the
// engine is not to be started again, 1 when the supervisor cannot find its own executable.
int supervise();

}  // namespace engine::supervisor
