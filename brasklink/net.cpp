#include "brasklink/net.hpp"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/thread.hpp"

namespace brasklink::net {
namespace {

bool set(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

std::int64_t read_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::expected<aoip::sock::Socket, std::error_code> open(std::uint16_t port) {
  aoip::sock::Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s) return std::unexpected(aoip::sock::last_error());
  if (!set(s.fd(), SOL_SOCKET, SO_REUSEADDR, 1) || !set(s.fd(), SOL_SOCKET, SO_REUSEPORT, 1) ||
      !set(s.fd(), SOL_SOCKET, SO_BROADCAST, 1))
    return std::unexpected(aoip::sock::last_error());
  // Best effort: the link works without them, only less well under load.
  (void)set(s.fd(), SOL_SOCKET, SO_RCVBUF, BUFFER_BYTES);
  (void)set(s.fd(), SOL_SOCKET, SO_SNDBUF, BUFFER_BYTES);
  (void)set(s.fd(), IPPROTO_IP, IP_TOS, TOS_EXPEDITED);
  (void)set(s.fd(), SOL_SOCKET, SO_PRIORITY, VOICE_PRIORITY);
  if (!set(s.fd(), SOL_SOCKET, SO_TIMESTAMPNS, 1)) return std::unexpected(aoip::sock::last_error());
  const sockaddr_in any = aoip::sock::to_sockaddr({INADDR_ANY, port});
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
    return std::unexpected(aoip::sock::last_error());
  return s;
}

namespace {

// The kernel's stamp of a received datagram (CLOCK_REALTIME), carried over to the monotonic clock
// by how far the two clocks stood apart at `mono`; `mono` itself when there is none or it lies
// after the receive returned.
std::int64_t arrival(const msghdr& msg, std::int64_t mono, std::int64_t real) {
  std::int64_t at = mono;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&msg), c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      const std::int64_t stamped = std::int64_t(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
      if (const std::int64_t carried = stamped - (real - mono); carried <= mono) at = carried;
    }
  }
  return at;
}

}  // namespace

std::expected<Received, std::error_code> recv_flags(const aoip::sock::Socket& s,
                                                    std::span<std::uint8_t> buffer, int flags) {
  sockaddr_in from{};
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) unsigned char control[64];
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(s.fd(), &msg, flags);
  if (n < 0) return std::unexpected(aoip::sock::last_error());
  const std::int64_t mono = audio::mono_ns();
  return Received{std::size_t(n), aoip::sock::from_sockaddr(from), arrival(msg, mono, read_ns(CLOCK_REALTIME))};
}

Batch::Batch(std::size_t datagram_bytes) : bytes_(SIZE * datagram_bytes), stride_(datagram_bytes) {
  for (std::size_t i = 0; i < SIZE; ++i) {
    iov_[i] = {bytes_.data() + i * stride_, stride_};
    msghdr& msg = headers_[i].msg_hdr;
    msg.msg_name = &from_[i];
    msg.msg_namelen = sizeof from_[i];
    msg.msg_iov = &iov_[i];
    msg.msg_iovlen = 1;
    msg.msg_control = control_[i].bytes;
    msg.msg_controllen = sizeof control_[i].bytes;
  }
}

std::expected<std::size_t, std::error_code> recv_batch(const aoip::sock::Socket& s, Batch& batch,
                                                       std::size_t count, bool wait_first) {
  count = std::min(count, Batch::SIZE);
  // The kernel shortens the address and control lengths of the headers it fills; only those
  // are set back, so a pass touches the few headers it used rather than all of them.
  for (std::size_t i = 0; i < batch.filled_; ++i) {
    msghdr& msg = batch.headers_[i].msg_hdr;
    msg.msg_namelen = sizeof batch.from_[i];
    msg.msg_controllen = sizeof batch.control_[i].bytes;
  }
  batch.filled_ = 0;
  const int n = ::recvmmsg(s.fd(), batch.headers_.data(), static_cast<unsigned>(count),
                           wait_first ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
  if (n <= 0) return std::unexpected(n < 0 ? aoip::sock::last_error() : std::make_error_code(std::errc::timed_out));
  batch.filled_ = std::size_t(n);
  // One reading of the two clocks serves the whole batch: it arrived within one call.
  const std::int64_t mono = audio::mono_ns();
  const std::int64_t real = read_ns(CLOCK_REALTIME);
  for (int i = 0; i < n; ++i)
    batch.received_[i] = {batch.headers_[i].msg_len, aoip::sock::from_sockaddr(batch.from_[i]),
                          arrival(batch.headers_[i].msg_hdr, mono, real)};
  return std::size_t(n);
}

void pause_after(const std::error_code& error) {
  const int e = error.value();
  if (e == ECONNRESET || e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT || e == EINTR) return;
  audio::sleep_until_ns(audio::mono_ns() + 1'000'000);
}

}  // namespace brasklink::net
