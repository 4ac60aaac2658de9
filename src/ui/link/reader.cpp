/*
 * Turns a blocking socket into a queue of lines that a task can await. The reader's own thread
 * reads, the cutter joins pieces into lines and queues them, and next() hands them out until the
 * end is seen. Destruction shuts the read side and joins the thread.
 */
#include "src/ui/link/reader.hpp"

#include <utility>

#include "src/proto/framing.hpp"

namespace ui::link {

namespace {

// Cuts bytes into lines of at most `longest` bytes before their line feed.
class Cutter {
 public:
  Cutter(const vdom::QueueSender<Incoming>& tx, std::size_t longest) : tx_(tx), longest_(longest) {}

  // False once a line went over the limit.
  bool take(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto feed = bytes.find('\n');
      const std::string_view piece =
          bytes.substr(0, feed == std::string_view::npos ? bytes.size() : feed + 1);
      const bool whole = feed != std::string_view::npos;
      const std::size_t room = longest_ + 1 - line_.size();
      // A line feed gets one byte beyond the limit. With a limit of 4, "abcd" waits for more and
      // "abcd" with its feed passes, but "abcde" fails even before its feed arrives.
      if (piece.size() > room || (!whole && line_.size() + piece.size() > longest_)) {
        tx_.send(incoming::Failed{proto::over_cap(longest_)});
        return false;
      }
      line_.append(piece);
      bytes.remove_prefix(piece.size());
      if (whole) tx_.send(incoming::Line{std::exchange(line_, {})});
    }
    return true;
  }

 private:
  const vdom::QueueSender<Incoming>& tx_;
  std::size_t longest_;
  std::string line_;
};

}  // namespace

Reader::Reader(SharedStream stream, std::string leftover, std::size_t longest)
    : stream_(std::move(stream)), channel_(vdom::queue<Incoming>()) {
  // Started in the body, once the stream and the channel that run uses are built.
  thread_ = std::jthread(
      [this, leftover = std::move(leftover), longest]() mutable { run(std::move(leftover), longest); });
}

Reader::~Reader() {
  // A blocked read returns at once once the receiving direction is shut.
  stream_->shut_read();
  if (thread_.joinable()) thread_.join();
}

void Reader::run(std::string leftover, std::size_t longest) {
  const auto& tx = channel_.first;
  Cutter cutter(tx, longest);
  bool lines = cutter.take(leftover);
  std::string buffer(BUFFER, '\0');
  for (;;) {
    const auto n = stream_->read_some(buffer.data(), buffer.size());
    // After a line over the limit only the end is still reported, so a read error then adds no
    // second Failed.
    if (!n && lines) tx.send(incoming::Failed{n.error()});
    if (!n || *n == 0) {
      tx.send(incoming::Closed{});
      return;
    }
    // Once cutting has failed, bytes are still read and thrown away, so that Closed marks the real
    // end of the stream.
    if (lines) lines = cutter.take(std::string_view(buffer.data(), *n));
  }
}

vdom::Task<Incoming> Reader::next() {
  // The end is remembered, so later calls return Closed at once instead of waiting on a queue that
  // gets nothing more.
  if (ended_) co_return incoming::Closed{};
  auto got = co_await vdom::recv(channel_.second);
  if (!got || std::holds_alternative<incoming::Closed>(*got)) ended_ = true;
  co_return got ? std::move(*got) : Incoming{incoming::Closed{}};
}

std::unique_ptr<Reader> reader(SharedStream stream, std::string leftover, std::size_t longest) {
  return std::make_unique<Reader>(std::move(stream), std::move(leftover), longest);
}

}  // namespace ui::link
