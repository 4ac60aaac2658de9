/*
 * Joins a queue's two ends to one executor. Pairs offered by the sender are taken out by a
 * coroutine that sleeps on a wake between tries, and the sender's closing can also be posted to
 * that executor as a hook.
 */
#include "shell/batch_channel.hpp"

#include <boost/asio/post.hpp>

#include "channel/asio.hpp"

namespace vexa_desktop::edits {

namespace asio = boost::asio;

std::pair<BatchSender, BatchReceiver> batch_channel(asio::any_io_executor executor) {
  auto [sender, receiver] = channel::queue<MsgPair>();
  return {BatchSender(std::move(sender)), BatchReceiver(std::move(receiver), std::move(executor))};
}

std::optional<MsgPair> BatchSender::send(MsgPair pair) {
  if (!sender_) return pair;
  return sender_->offer(std::move(pair));
}

bool BatchSender::feeds(const BatchReceiver& receiver) const {
  return sender_ && sender_->feeds(receiver.receiver_);
}

BatchReceiver::BatchReceiver(BatchQueue::Receiver receiver, asio::any_io_executor executor)
    : receiver_(std::move(receiver)), executor_(std::move(executor)) {}

BatchReceiver::~BatchReceiver() {
  // The pointer is null in a moved-from receiver, so only the end that still owns the hook clears
  // it.
  if (closed_hook_) *closed_hook_ = nullptr;
}

void BatchReceiver::on_sender_closed(std::function<void()> hook) {
  *closed_hook_ = std::move(hook);
  receiver_.on_sender_gone([executor = executor_, weak = std::weak_ptr(closed_hook_)] {
    asio::post(executor, [weak] {
      auto hook = weak.lock();
      // Emptied before the call, so the hook runs at most once.
      if (hook && *hook) std::exchange(*hook, nullptr)();
    });
  });
}

asio::awaitable<std::optional<MsgPair>> BatchReceiver::receive() {
  // Through the Wake rather than channel::recv's result: g++ 12 mishandles some values
  // returned through an awaitable.
  channel::Wake wake(executor_);
  for (;;) {
    // Tried before the closed check, so that batches still queued when the sender went are handed
    // out first.
    if (auto pair = receiver_.try_recv()) co_return pair;
    if (receiver_.closed()) co_return std::nullopt;
    wake.arm(receiver_);
    co_await wake.wait();
  }
}

}  // namespace vexa_desktop::edits
