#pragma once
// The engine connection's socket: one descriptor, shared by the writer on the main thread's
// pool and the reader thread, closed when the last holder lets go.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>
#include <system_error>

namespace ui::link {

class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  int fd() const { return fd_; }

  // Every byte, blocking; a peer that takes none fails with "write zero" (no SIGPIPE).
  std::expected<void, std::error_code> write_all(std::string_view bytes) const;
  // Up to `size` bytes, blocking: 0 at the end of the stream. Interruptions are retried; a
  // receive time-out fails with the would-block error.
  std::expected<std::size_t, std::error_code> read_some(char* into, std::size_t size) const;
  // Zero removes the time-out.
  std::expected<void, std::error_code> set_read_timeout(std::chrono::milliseconds limit) const;
  std::expected<void, std::error_code> set_no_delay() const;
  // Ends our sending direction: the peer reads the end of the stream.
  void shut_write() const;
  // Ends our receiving direction, which wakes a read blocked on this socket.
  void shut_read() const;

 private:
  int fd_;
};

using SharedStream = std::shared_ptr<const Stream>;

// The "write zero" error: the peer accepted none of the bytes.
std::error_code write_zero();

}  // namespace ui::link
