#pragma once
// The engine's lines for the main thread's tasks. A thread of the reader's own blocks on the
// socket, cuts what arrives into lines (the bytes the handshake read past its last line come
// first) and queues them; the session and the waits take them without blocking the thread
// that renders.
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "src/proto/framing.hpp"
#include "src/ui/link/stream.hpp"
#include "vdom/channel.hpp"
#include "vdom/clock.hpp"
#include "vdom/task.hpp"

namespace ui::link {

namespace incoming {
struct Line {
  std::string text;  // its line feed included
};
// The end of the stream, or a last piece without a line feed.
struct Closed {};
// A read error, or a line over the limit (proto::over_cap, invalid data).
struct Failed {
  std::error_code error;
};
}  // namespace incoming

using Incoming = std::variant<incoming::Line, incoming::Closed, incoming::Failed>;

class Reader {
 public:
  // The read buffer of the reader thread.
  static constexpr std::size_t BUFFER = 8192;

  // `longest`: the longest line before its line feed.
  Reader(SharedStream stream, std::string leftover, std::size_t longest = proto::max_line);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next line or the end. A Failed is followed by Closed only, once the stream has
  // ended: the waits on a connection look for that end after a line that failed.
  vdom::Task<Incoming> next();

 private:
  void run(std::string leftover, std::size_t longest);

  SharedStream stream_;
  std::pair<vdom::QueueSender<Incoming>, vdom::QueueReceiver<Incoming>> channel_;
  bool ended_ = false;
  std::jthread thread_;
};

// A reader over the socket's read direction with `leftover` in front of it.
std::unique_ptr<Reader> reader(SharedStream stream, std::string leftover,
                               std::size_t longest = proto::max_line);

}  // namespace ui::link
