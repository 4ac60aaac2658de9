#pragma once
// Asks the engine to shut down and waits for it, blocking the calling thread.
#include <cstdint>

#include "src/engine/client/endpoint.hpp"

namespace engine::client {

// Connects within 6 s (returns at once when that fails), writes the Shutdown command, then
// discards what the engine sends until it closes the connection or 6 s pass.
void shut_down_blocking(std::uint16_t port = PORT);

}  // namespace engine::client
