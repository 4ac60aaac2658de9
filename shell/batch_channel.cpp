#include "shell/batch_channel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vexa_desktop::edits {

namespace asio = boost::asio;

namespace detail {
// The receiving end's timer lives with the receiver, so that a sending end kept in the registry
// never outlives the executor's objects; after the receiver is gone nothing is posted.
struct BatchQueue {
  explicit BatchQueue(asio::any_io_executor ex) : executor(std::move(ex)) {}
  asio::any_io_executor executor;
  asio::steady_timer* wake = nullptr;  // set and used only on the executor's thread
  std::mutex mutex;
  std::deque<MsgPair> pairs;
  bool sender_closed = false;
  bool receiver_closed = false;
  std::function<void()> closed_hook;

  // Called with `mutex` held, once the sending end is closed.
  void run_closed_hook_locked(const std::shared_ptr<BatchQueue>& self) {
    if (receiver_closed || !closed_hook) return;
    asio::post(executor, [self] {
      std::function<void()> hook;
      {
        std::lock_guard lock(self->mutex);
        hook = std::move(self->closed_hook);
      }
      if (hook) hook();
    });
  }

  // Called with `mutex` held.
  void notify_locked(const std::shared_ptr<BatchQueue>& self) {
    if (receiver_closed) return;
    asio::post(executor, [self] {
      if (self->wake) self->wake->cancel();
    });
  }
};
}  // namespace detail

std::pair<BatchSender, BatchReceiver> batch_channel(asio::any_io_executor executor) {
  auto queue = std::make_shared<detail::BatchQueue>(executor);
  return {BatchSender(queue), BatchReceiver(queue)};
}

BatchSender::BatchSender(std::shared_ptr<detail::BatchQueue> queue) : queue_(std::move(queue)) {}

BatchSender& BatchSender::operator=(BatchSender&& other) noexcept {
  if (this != &other) {
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

BatchSender::~BatchSender() { close(); }

void BatchSender::close() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->sender_closed = true;
    queue_->notify_locked(queue_);
    queue_->run_closed_hook_locked(queue_);
  }
  queue_.reset();
}

std::optional<MsgPair> BatchSender::send(MsgPair pair) {
  if (!queue_) return pair;
  std::lock_guard lock(queue_->mutex);
  if (queue_->receiver_closed) return pair;
  queue_->pairs.push_back(std::move(pair));
  queue_->notify_locked(queue_);
  return std::nullopt;
}

bool BatchSender::feeds(const BatchReceiver& receiver) const {
  return queue_ != nullptr && queue_ == receiver.queue_;
}

BatchReceiver::BatchReceiver(std::shared_ptr<detail::BatchQueue> queue) : queue_(std::move(queue)) {}

BatchReceiver::~BatchReceiver() {
  if (!queue_) return;
  std::deque<MsgPair> dropped;  // cancelled outside the lock: their wakers may run anything
  std::lock_guard lock(queue_->mutex);
  queue_->receiver_closed = true;
  queue_->wake = nullptr;
  queue_->closed_hook = nullptr;
  dropped.swap(queue_->pairs);
}

void BatchReceiver::on_sender_closed(std::function<void()> hook) {
  std::lock_guard lock(queue_->mutex);
  queue_->closed_hook = std::move(hook);
  if (queue_->sender_closed) queue_->run_closed_hook_locked(queue_);
}

asio::awaitable<std::optional<MsgPair>> BatchReceiver::receive() {
  asio::steady_timer wake(queue_->executor);
  {
    std::lock_guard lock(queue_->mutex);
    queue_->wake = &wake;
  }
  struct Unhook {
    detail::BatchQueue& queue;
    ~Unhook() {
      std::lock_guard lock(queue.mutex);
      queue.wake = nullptr;
    }
  } unhook{*queue_};
  for (;;) {
    {
      std::lock_guard lock(queue_->mutex);
      if (!queue_->pairs.empty()) {
        MsgPair pair = std::move(queue_->pairs.front());
        queue_->pairs.pop_front();
        co_return pair;
      }
      if (queue_->sender_closed) co_return std::nullopt;
    }
    // A send between the check and the wait posts its wake-up behind this wait.
    wake.expires_at(asio::steady_timer::time_point::max());
    co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace vexa_desktop::edits
