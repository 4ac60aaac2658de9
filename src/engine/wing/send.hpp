#pragma once
// Delivering a command text to the console and reading its answer. Blocking: the window runs
// it as blocking work of a task. Each call owns its socket.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace engine::wing {

// The console listens for OSC here.
inline constexpr std::uint16_t WING_PORT = 2223;

// How long after the send an answer is awaited.
inline constexpr std::chrono::seconds REPLY_WAIT{1};

// Sends `message` in one datagram to `host` (a numeric address or a host name) at `port` and
// waits for the answer from that address and port. Result: the answer's last non-empty text,
// or "{host}: no address", "{host}: {system text}", "no reply from {host}", a system text.
std::expected<std::string, std::string> send_to(std::string_view host, std::uint16_t port,
                                                std::string_view message);

// The command text as one OSC message to the console at `ip`.
std::expected<std::string, std::string> send(std::string_view ip, std::string_view commands,
                                             std::uint16_t port = WING_PORT);

}  // namespace engine::wing
