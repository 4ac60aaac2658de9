#pragma once
// IPv4 UDP endpoints, an owned socket descriptor and the kernel's receive time stamps, for
// the network audio link.
#include <netinet/in.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace aoip::sock {

// An IPv4 address (host byte order) and port.
struct Endpoint {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// 127.0.0.1 with `port`.
Endpoint loopback(std::uint16_t port);

// 127.x.x.x.
bool is_loopback(const Endpoint& e);

// "a.b.c.d:port".
std::string to_string(const Endpoint& e);

sockaddr_in to_sockaddr(const Endpoint& e);
Endpoint from_sockaddr(const sockaddr_in& a);

// The last system error as an error code.
std::error_code last_error();

// Owns one socket descriptor; closes it when dropped.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // The port the socket is bound to (0 when unbound or unknown).
  std::uint16_t local_port() const;

 private:
  int fd_ = -1;
};

// How long a waiting receive may wait (at least 1 µs).
std::expected<void, std::error_code> set_receive_timeout(const Socket& s, std::int64_t ns);

// Sends one datagram; errors are the caller's to ignore or report.
std::expected<void, std::error_code> send_to(const Socket& s, std::span<const std::uint8_t> bytes,
                                             const Endpoint& to);

// Ties the socket to one peer: the kernel then takes datagrams from `to` only, and sending to
// it needs no route lookup per datagram.
std::expected<void, std::error_code> connect(const Socket& s, const Endpoint& to);

// The peer the socket is tied to; none when it is not.
std::optional<Endpoint> peer(const Socket& s);

// Sends one datagram to the socket's peer.
std::expected<void, std::error_code> send(const Socket& s, std::span<const std::uint8_t> bytes);

}  // namespace aoip::sock
