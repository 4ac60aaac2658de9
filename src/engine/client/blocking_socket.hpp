#pragma once
// A plain blocking TCP connection to a loopback port, for one-shot requests from threads that
// may block (shutting the engine down, stopping its measurement).
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace engine::client {

// Owns a connected, close-on-exec socket.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // The whole text by `deadline`, waiting while the socket's buffer is full; false on an error
  // or at the deadline (no SIGPIPE when the peer has gone).
  bool write_all(std::string_view text, std::chrono::steady_clock::time_point deadline);
  // Hands the socket over to a caller that keeps it (left non-blocking); this object then
  // owns nothing.
  int release() { return std::exchange(fd_, -1); }
  // Waits at most until `deadline` for bytes and appends them to `kept`, or discards them
  // without it: the count read, 0 at the end of the stream, -1 on time-out or error.
  long receive_until(std::chrono::steady_clock::time_point deadline, std::string* kept = nullptr);

 private:
  int fd_;
};

// Connects to 127.0.0.1:`port` within `limit`; the error text otherwise.
std::expected<Connection, std::string> connect_loopback(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace engine::client
