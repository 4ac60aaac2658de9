#pragma once
// SIGTERM, SIGINT and SIGHUP to the supervisor role: an orderly end, children first.
#include "src/engine/supervisor/control.hpp"

namespace engine::supervisor {

// From now on the stop signals ask `control` for a quit and wake its engine loop. The handler
// reaches `control` through one pointer, so it must live as long as the process; once per process.
void listen_for_stop_signals(Control& control);

}  // namespace engine::supervisor
