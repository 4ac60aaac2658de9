#pragma once
// What reaches one connection's writer, all taken on the server's thread: the engine's change
// broadcast, made into this connection's lines as the writer takes them; the newest frames
// line (made once for every connection); the line reader's end and its export answers. The
// broadcast and the frames lines wake the writer by a post to the server's executor, so no
// thread follows them for a connection; a change for another connection alone does not wake it.
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "channel/asio.hpp"
#include "channel/latest.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/req.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {

// The frames lines, shared by every connection; none before the first.
using FrameLines = channel::Latest<std::shared_ptr<const std::string>>;

// One thing for the writer, in its order of preference.
namespace mail {
struct Closed {};  // the broadcast ended: the engine thread is gone
struct ReaderEnded {
  std::expected<void, std::string> result;
};
struct Cancelled {};
// A change as this connection's line, or the reason it could not be written.
struct DeltaLine {
  std::shared_ptr<const std::expected<std::string, std::string>> text;
};
struct FramesLine {
  std::shared_ptr<const std::string> text;
};
}  // namespace mail
using Mail = std::variant<mail::DeltaLine, channel::Lagged, mail::Closed, mail::ReaderEnded, proto::ToUi,
                          mail::FramesLine, mail::Cancelled>;

// The `ack` table: the acknowledgement the change carries on this connection, none when it
// is not for it.
std::optional<std::uint32_t> ack_for(const owner::Change& change, std::uint64_t id);

// The change's line as it reads with `ack`: the shared line itself for 0, else that line with
// its acknowledgement written in.
std::shared_ptr<const std::expected<std::string, std::string>> delta_line(const owner::Change& change,
                                                                          std::uint32_t ack);

class Mailbox {
 public:
  // `id` is the connection's, which decides the acknowledgement each change carries; frames
  // lines count from the next one made.
  Mailbox(const boost::asio::any_io_executor& executor, std::uint64_t id, FrameLines::Receiver frames);

  // Server thread only, as everything here.
  // Follows a broadcast receiver, replacing the one followed before.
  void follow_changes(owner::Changes::Receiver changes);
  void reader_ended(std::expected<void, std::string> result);
  void reply(proto::ToUi message);
  // Ends the writer's wait for good, at once.
  void cancel();
  // The next thing for the writer, none when nothing waits.
  std::optional<Mail> take();
  // Waits until something may have arrived.
  boost::asio::awaitable<void> wait();

 private:
  channel::Wake wake_;
  const std::uint64_t id_;
  std::optional<owner::Changes::Receiver> changes_;
  FrameLines::Receiver frames_;
  std::optional<std::expected<void, std::string>> reader_end_;
  std::deque<proto::ToUi> replies_;
  bool cancelled_ = false;
};

}  // namespace engine::server
