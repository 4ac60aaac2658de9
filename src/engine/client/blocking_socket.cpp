/*
 * Runs a TCP client to the loopback address with its waits bounded by a deadline. The socket is
 * non-blocking, and wait_for polls until it is ready; deadlines are fixed points in time, so
 * interrupted or repeated waits share one budget. The descriptor belongs to the Connection, which
 * closes it unless it was moved out or released.
 */
#include "src/engine/client/blocking_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace engine::client {

namespace {

// Milliseconds left until `deadline`, at least 0.
int left_ms(std::chrono::steady_clock::time_point deadline) {
  // Rounds up, so 0.3 ms left polls for 1 ms instead of returning at once as a time-out.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, left_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    // An error or a hang-up on the socket also counts as ready; the caller's next call on it finds
    // out.
    return n > 0;
  }
}

}  // namespace

Connection::Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::write_all(std::string_view text, std::chrono::steady_clock::time_point deadline) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The socket is non-blocking: a full buffer means wait, not fail.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd_, POLLOUT, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long Connection::receive_until(std::chrono::steady_clock::time_point deadline, std::string* kept) {
  if (!wait_for(fd_, POLLIN, deadline)) return -1;
  char buffer[65536];
  for (;;) {
    // MSG_DONTWAIT keeps this from blocking even on a descriptor in blocking mode.
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && kept) kept->append(buffer, static_cast<std::size_t>(n));
    return n;
  }
}

std::expected<Connection, std::string> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // Takes ownership at once, so the error returns below close the descriptor.
  Connection connection(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(std::string(std::strerror(errno)));
    if (!wait_for(fd, POLLOUT, deadline)) return std::unexpected(std::string("connection timed out"));
    // Becoming writable means only that the attempt has ended; SO_ERROR tells whether it
    // succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return std::unexpected(std::string(std::strerror(err)));
  }
  return connection;
}

}  // namespace engine::client
