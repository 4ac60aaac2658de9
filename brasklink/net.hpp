#pragma once
// The link's UDP socket: reuse, broadcast, large buffers, expedited-forwarding marking and
// kernel receive time stamps.
#include <sys/socket.h>

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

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

// Room for the datagrams one call receives, made once so that receiving allocates nothing.
// Its headers point into itself, so it stays where it was made.
class Batch {
 public:
  static constexpr std::size_t SIZE = 16;
  explicit Batch(std::size_t datagram_bytes);
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  // The i-th datagram of the last receive: where from, when, and its bytes.
  const Received& at(std::size_t i) const { return received_[i]; }
  std::span<const std::uint8_t> bytes(std::size_t i) const {
    return std::span(bytes_).subspan(i * stride_, std::min(received_[i].length, stride_));
  }

 private:
  friend std::expected<std::size_t, std::error_code> recv_batch(const aoip::sock::Socket&, Batch&,
                                                                std::size_t, bool);
  std::vector<std::uint8_t> bytes_;
  std::size_t stride_;
  std::array<mmsghdr, SIZE> headers_{};
  std::array<iovec, SIZE> iov_{};
  std::array<sockaddr_in, SIZE> from_{};
  struct alignas(cmsghdr) Control {
    unsigned char bytes[64];
  };
  std::array<Control, SIZE> control_{};
  std::array<Received, SIZE> received_{};
  std::size_t filled_ = 0;  // headers the last receive wrote back into
};

// Up to `count` (at most Batch::SIZE) datagrams in one call, stamped as recv_flags does: the
// first waits (up to the socket's receive time-out) when `wait_first`, the others are taken only
// when already queued. The number received, at least 1; fewer than `count` means none was left.
std::expected<std::size_t, std::error_code> recv_batch(const aoip::sock::Socket& s, Batch& batch,
                                                       std::size_t count, bool wait_first);

// After a receive error other than reset, would-block, time-out or interruption, sleeps 1 ms
// so that a lasting error does not spin.
void pause_after(const std::error_code& error);

}  // namespace brasklink::net
