#include "brasklink/net.hpp"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <time.h>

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
  Received r{std::size_t(n), aoip::sock::from_sockaddr(from), mono};
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      // The stamp is wall-clock time: carry it over by how far the two clocks stand apart now.
      const std::int64_t real = read_ns(CLOCK_REALTIME);
      const std::int64_t stamped = std::int64_t(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
      const std::int64_t arrival = stamped - (real - mono);
      if (arrival <= mono) r.arrival = arrival;  // never after the receive returned
    }
  }
  return r;
}

void pause_after(const std::error_code& error) {
  const int e = error.value();
  if (e == ECONNRESET || e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT || e == EINTR) return;
  audio::sleep_until_ns(audio::mono_ns() + 1'000'000);
}

}  // namespace brasklink::net
