#pragma once
// Keeps the engine and the web remote running as children of this executable.
#include "src/engine/supervisor/control.hpp"

namespace engine::supervisor {

// Runs the engine loop on the calling thread after starting the web-child thread, steered by
// `control`. 0 when the engine is not to be started again, 1 when the supervisor cannot find its
// own executable.
int supervise(Control& control);

// The supervisor role: `supervise` with a control of its own, which the stop signals reach for
// an orderly end (the engine through its Shutdown, then the web child).
int supervise();

}  // namespace engine::supervisor
