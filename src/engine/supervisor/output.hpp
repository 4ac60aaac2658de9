#pragma once
// The engine child's standard output: "run 1" and "run 0" set the measuring flag.
#include "src/engine/supervisor/control.hpp"

namespace engine::supervisor {

// Reads `fd` line by line until its end or a read error, then closes it.
void read_output(Control& control, int fd);

}  // namespace engine::supervisor
