#pragma once
// The unbounded first-in first-out channel between the connection registry (sending end) and
// one page connection (receiving end): the channel library's queue, received on the page
// connection's executor. Either end closes the channel when it is dropped.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "channel/queue.hpp"
#include "shell/applied.hpp"

namespace vexa_desktop::edits {

// One batch on its way to a page.
struct MsgPair {
  std::vector<std::uint8_t> edits;
  AppliedSender applied;
};

using BatchQueue = channel::Queue<MsgPair>;

class BatchReceiver;

class BatchSender {
 public:
  BatchSender() = default;
  explicit BatchSender(BatchQueue::Sender sender) : sender_(std::move(sender)) {}
  BatchSender(BatchSender&& other) noexcept : sender_(std::exchange(other.sender_, std::nullopt)) {}
  // Closes the channel this end fed.
  BatchSender& operator=(BatchSender&& other) noexcept {
    if (this != &other) sender_ = std::exchange(other.sender_, std::nullopt);
    return *this;
  }

  // Hands the pair back when the receiving end is gone.
  std::optional<MsgPair> send(MsgPair pair);

  // True when this end feeds that receiving end.
  bool feeds(const BatchReceiver& receiver) const;

 private:
  std::optional<BatchQueue::Sender> sender_;  // none: made empty, or moved from
};

class BatchReceiver {
 public:
  BatchReceiver(BatchQueue::Receiver receiver, boost::asio::any_io_executor executor);
  BatchReceiver(BatchReceiver&&) noexcept = default;
  BatchReceiver& operator=(BatchReceiver&&) = delete;
  ~BatchReceiver();

  // Must be awaited on the channel's executor; none once the sending end is closed and empty.
  boost::asio::awaitable<std::optional<MsgPair>> receive();

  // Runs `hook` on the channel's executor once the sending end is closed (soon, when it is
  // already), so that work other than `receive` can end too; never after this end is gone.
  void on_sender_closed(std::function<void()> hook);

 private:
  friend class BatchSender;
  BatchQueue::Receiver receiver_;
  boost::asio::any_io_executor executor_;
  // The hook, reached from the posted call only while this end lives.
  std::shared_ptr<std::function<void()>> closed_hook_ = std::make_shared<std::function<void()>>();
};

// The receiving end wakes on `executor`, which must run on one thread.
std::pair<BatchSender, BatchReceiver> batch_channel(boost::asio::any_io_executor executor);

}  // namespace vexa_desktop::edits
