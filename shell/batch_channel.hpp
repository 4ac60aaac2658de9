#pragma once
// The unbounded first-in first-out channel between the connection registry (sending end) and
// one page connection (receiving end). Either end closes the channel when it is dropped.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/applied.hpp"

namespace vexa_desktop::edits {

// One batch on its way to a page.
struct MsgPair {
  std::vector<std::uint8_t> edits;
  AppliedSender applied;
};

namespace detail {
struct BatchQueue;
}

class BatchReceiver;

class BatchSender {
 public:
  BatchSender() = default;
  explicit BatchSender(std::shared_ptr<detail::BatchQueue> queue);
  BatchSender(BatchSender&&) noexcept = default;
  BatchSender& operator=(BatchSender&& other) noexcept;
  ~BatchSender();

  // Hands the pair back when the receiving end is gone.
  std::optional<MsgPair> send(MsgPair pair);

  // True when this end feeds that receiving end.
  bool feeds(const BatchReceiver& receiver) const;

 private:
  void close();
  std::shared_ptr<detail::BatchQueue> queue_;
};

class BatchReceiver {
 public:
  explicit BatchReceiver(std::shared_ptr<detail::BatchQueue> queue);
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
  std::shared_ptr<detail::BatchQueue> queue_;
};

// The receiving end wakes on `executor`, which must run on one thread.
std::pair<BatchSender, BatchReceiver> batch_channel(boost::asio::any_io_executor executor);

}  // namespace vexa_desktop::edits
