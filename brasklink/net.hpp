#pragma once
// The link's UDP socket: reuse, broadcast, large buffers, expedited-forwarding marking and
// kernel receive time stamps.
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

#include "aoip/sock.hpp"

namespace brasklink::net {

inline constexpr int BUFFER_BYTES = 4 * 1024 * 1024;
inline constexpr int TOS_EXPEDITED = 0xB8;
inline constexpr int VOICE_PRIORITY = 6;  // the interactive-voice service class as a socket priority

// A UDP socket bound to `port` on all IPv4 addresses (0: the system chooses).
std::expected<aoip::sock::Socket, std::error_code> open(std::uint16_t port);

// One datagram as received.
struct Received {
  std::size_t length = 0;
  aoip::sock::Endpoint from;
  std::int64_t arrival = 0;  // CLOCK_MONOTONIC ns
};

// One receive with room for the kernel's time stamp (SO_TIMESTAMPNS, on CLOCK_REALTIME),
// which is converted to the monotonic clock; without a stamp the monotonic clock at return.
// `flags` are recvmsg flags (MSG_DONTWAIT for a receive that does not wait).
std::expected<Received, std::error_code> recv_flags(const aoip::sock::Socket& s,
                                                    std::span<std::uint8_t> buffer, int flags);

// After a receive error other than reset, would-block, time-out or interruption, sleeps 1 ms
// so that a lasting error does not spin.
void pause_after(const std::error_code& error);

}  // namespace brasklink::net
