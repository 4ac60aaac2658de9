#pragma once
// The listening socket of a port in this process, found the way any tool would find it, so
// that a test can break it as a failing system would.
#include <cstdint>

namespace shell_test {

int listener_fd(std::uint16_t port);

// Shuts the listener of `port` down: its waiting accept fails. False when none was found.
bool break_listener(std::uint16_t port);

}  // namespace shell_test
