/*
 * Wraps the blocking calls on one socket, turns errno into error codes and closes the descriptor
 * with the object. Writing loops until every byte is taken, while reading returns after the first
 * successful call. The shutdown calls end one direction but keep the descriptor open, so its
 * number cannot be reused while another holder still works with it.
 */
#include "src/ui/link/stream.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace ui::link {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class WriteZeroCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "write"; }
  std::string message(int) const override { return "failed to write whole buffer"; }
};

}  // namespace

std::error_code write_zero() {
  // Static because an error_code keeps a pointer to its category, and categories compare by
  // address.
  static const WriteZeroCategory category;
  // The value is not 0, since an error_code of 0 tests as no error.
  return {1, category};
}

Stream::~Stream() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> Stream::write_all(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_error());
    if (n == 0) return std::unexpected(write_zero());
    // send may take only part: when 4 of 10 bytes go, the next turn sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, std::error_code> Stream::read_some(char* into, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::recv(fd_, into, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(last_error());
  }
}

std::expected<void, std::error_code> Stream::set_read_timeout(std::chrono::milliseconds limit) const {
  timeval tv{};
  // Split because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000 µs.
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<void, std::error_code> Stream::set_no_delay() const {
  const int on = 1;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return std::unexpected(last_error());
  return {};
}

void Stream::shut_write() const { ::shutdown(fd_, SHUT_WR); }

void Stream::shut_read() const { ::shutdown(fd_, SHUT_RD); }

}  // namespace ui::link
