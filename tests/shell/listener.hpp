#pragma once
// The listening sockets of this process, found the way any tool would find them, so that a
// test can break one as a failing system would, or see that none is left.
#include <cstdint>
#include <vector>

namespace shell_test {

int listener_fd(std::uint16_t port);

// The ports of every IPv4 socket this process listens on.
std::vector<std::uint16_t> listening_ports();

// Shuts the listener of `port` down: its waiting accept fails. False when none was found.
bool break_listener(std::uint16_t port);

}  // namespace shell_test
