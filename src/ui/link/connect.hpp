#pragma once
// Opening the engine connection: connect, read the hello and the full state under time
// limits, and judge whether the engine speaks this window's protocol and is its build.
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "src/engine/client/endpoint.hpp"
#include "src/proto/framing.hpp"
#include "src/proto/state.hpp"
#include "src/ui/link/stream.hpp"

namespace ui::link {

namespace greeted {
// The engine speaks this window's protocol.
struct Ready {
  SharedStream stream;    // blocking, no Nagle delay, no read time-out
  std::string leftover;   // bytes received past the State line
  proto::State state;     // the first State, its traces' display points rebuilt
  std::uint32_t pid = 0;  // the engine's process id
  std::optional<pid_t> supervisor;  // its parent at the hello, when that is one this window started
  bool another_build = false;
  bool engine_newer = false;
};
// The engine cannot be used by this window.
struct OtherProtocol {
  SharedStream stream;
  std::string leftover;
  std::string detail;
  bool engine_newer = false;
};
}  // namespace greeted

using Greeted = std::variant<greeted::Ready, greeted::OtherProtocol>;

// A handshake that did not get as far as knowing what answered. `answered` false: no
// connection could be opened (nothing logged); true: one was, and the reason was logged.
struct NotGreeted {
  bool answered = false;
};

using Connected = std::expected<Greeted, NotGreeted>;

// Blocking: the hello must arrive within 2 s of the connection and the state within 5 s of
// the hello, however the peer spreads their bytes, so about 8 s at most. `longest` is the
// longest line before its line feed.
Connected connect(std::uint16_t port = engine::client::PORT, std::size_t longest = proto::max_line);

// The handshake's buffered reader (8 KiB) over the socket.
class GreetReader {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  explicit GreetReader(const Stream& stream) : stream_(stream) {}
  // Reads from now on fail with a time-out once `deadline` has passed.
  void set_deadline(Deadline deadline) { deadline_ = deadline; }
  // Up to `most` buffered or newly read bytes, none at the end of the stream.
  std::expected<std::string_view, std::error_code> fill(std::size_t most);
  void consume(std::size_t n) { begin_ += n; }
  std::string unread() const { return std::string(buffer_.data() + begin_, end_ - begin_); }

 private:
  const Stream& stream_;
  std::optional<Deadline> deadline_;
  std::array<char, 8192> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Clears `line` and reads into it up to and including the next line feed, at most `longest`
// + 1 bytes. True ("over the cap") when that many were read without a line feed. The end of
// the stream before a line feed leaves a line without one (possibly empty).
std::expected<bool, std::error_code> greet_line(GreetReader& reader, std::string& line,
                                                std::size_t longest = proto::max_line);

}  // namespace ui::link
