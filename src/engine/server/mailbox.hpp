#pragma once
// What reaches one connection's writer: the engine's change broadcast, whose receiver blocks,
// is followed by a thread of the connection's own that makes each entry for this connection
// into its line, hands it over here and wakes the writer on the server's thread, which only
// writes; on that same thread the accept loop hands over each frames
// line (made once for every connection) and the line reader adds its end and export answers.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/req.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {

// One thing for the writer, in its order of preference.
namespace mail {
struct Closed {};  // the broadcast or the frames channel ended: the engine thread is gone
struct ReaderEnded {
  std::expected<void, std::string> result;
};
struct Cancelled {};
// A change as this connection's line, or the reason it could not be written.
struct DeltaLine {
  std::expected<std::string, std::string> text;
};
// A frames message already made into its line, off the server's thread, shared by every
// connection.
struct FramesLine {
  std::shared_ptr<const std::string> text;
};
}  // namespace mail
using Mail = std::variant<mail::DeltaLine, owner::Lagged, mail::Closed, mail::ReaderEnded, proto::ToUi,
                          mail::FramesLine, mail::Cancelled>;

// The `ack` table: the change as this connection's message, none when it is not for it.
std::optional<proto::ToUi> delta_for(const owner::Change& change, std::uint64_t id);

class Mailbox : public std::enable_shared_from_this<Mailbox> {
 public:
  // `id` is the connection's, which decides the acknowledgement each change carries.
  Mailbox(boost::asio::io_context& io, std::uint64_t id) : wake_(io), io_(io), id_(id) {}
  ~Mailbox();

  // Starts following a broadcast receiver, replacing the one followed before.
  void follow_changes(owner::Changes::Receiver changes);

  // Server thread only.
  // The newest frames line; one not yet written is replaced.
  void frames(std::shared_ptr<const std::string> line);
  void reader_ended(std::expected<void, std::string> result);
  void reply(proto::ToUi message);
  // Ends the writer's wait for good, at once.
  void cancel();
  // The next thing for the writer, none when nothing waits.
  std::optional<Mail> take();
  // Waits until something may have arrived.
  boost::asio::awaitable<void> wait();

 private:
  void notify();
  bool put_change(const std::stop_token& stop, std::variant<mail::DeltaLine, owner::Lagged> entry);
  void follow(owner::Changes::Receiver changes, std::stop_token stop);

  boost::asio::steady_timer wake_;
  boost::asio::io_context& io_;
  const std::uint64_t id_;

  std::mutex lock_;
  std::condition_variable_any room_;
  std::deque<std::variant<mail::DeltaLine, owner::Lagged>> changes_;
  bool changes_closed_ = false;

  std::shared_ptr<const std::string> frames_;

  std::optional<std::expected<void, std::string>> reader_end_;
  std::deque<proto::ToUi> replies_;
  bool cancelled_ = false;

  // Last, so that it is joined before anything it uses goes.
  std::jthread changes_thread_;
};

}  // namespace engine::server
