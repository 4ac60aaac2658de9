/*
 * Wraps the system's IPv4 socket calls and turns their failures into std::error_code or an empty
 * value. Endpoints hold host byte order and sockaddr_in network order, with to_sockaddr and
 * from_sockaddr converting between them. A Socket owns its descriptor, while the free functions
 * only borrow it through fd(). connect has to succeed before peer can name an endpoint and before
 * send has a destination.
 */
#include "aoip/sock.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace aoip::sock {

Endpoint loopback(std::uint16_t port) { return {INADDR_LOOPBACK, port}; }

bool is_loopback(const Endpoint& e) { return (e.ip >> 24) == 127; }

std::string to_string(const Endpoint& e) {
  return std::to_string(e.ip >> 24) + '.' + std::to_string((e.ip >> 16) & 0xFF) + '.' +
         std::to_string((e.ip >> 8) & 0xFF) + '.' + std::to_string(e.ip & 0xFF) + ':' +
         std::to_string(e.port);
}

sockaddr_in to_sockaddr(const Endpoint& e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(e.ip);
  a.sin_port = htons(e.port);
  return a;
}

Endpoint from_sockaddr(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

// Later system calls may overwrite errno, so this has to run right after the call that failed.
std::error_code last_error() { return {errno, std::system_category()}; }

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    // The old descriptor would leak if it were not closed here. The source is then set to -1 so
    // that its destructor does not close the number this object now owns.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t Socket::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::expected<void, std::error_code> set_receive_timeout(const Socket& s, std::int64_t ns) {
  if (ns < 1000) ns = 1000;  // a zero time-out would mean waiting for ever
  timeval tv{};
  // 1,500,002,500 ns becomes 1 s and 500,002 µs; the last 500 ns are dropped.
  tv.tv_sec = ns / 1'000'000'000;
  tv.tv_usec = (ns % 1'000'000'000) / 1000;
  if (setsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> send_to(const Socket& s, std::span<const std::uint8_t> bytes,
                                             const Endpoint& to) {
  const sockaddr_in a = to_sockaddr(to);
  if (::sendto(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a),
               sizeof a) < 0)
    return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> connect(const Socket& s, const Endpoint& to) {
  const sockaddr_in a = to_sockaddr(to);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return std::unexpected(last_error());
  return {};
}

std::optional<Endpoint> peer(const Socket& s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (s.fd() < 0 || getpeername(s.fd(), reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
    return std::nullopt;
  return from_sockaddr(a);
}

std::expected<void, std::error_code> send(const Socket& s, std::span<const std::uint8_t> bytes) {
  // On a connected UDP socket the error may stem from an earlier datagram, such as a refusal the
  // peer's host sent back.
  if (::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return std::unexpected(last_error());
  return {};
}

}  // namespace aoip::sock
