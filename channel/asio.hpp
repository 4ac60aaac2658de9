#pragma once
// The awaitable face for Boost.Asio coroutines: a wake point of one coroutine, on an executor
// that runs on one thread. Any number of channel receivers are armed to raise it; their hooks
// post the raise to that executor, so a wake-up cannot fall between a look at the channels and
// the wait, and no thread waits for a channel.
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "channel/wakeup.hpp"

namespace channel {

class Wake {
 public:
  explicit Wake(const boost::asio::any_io_executor& executor)
      : executor_(executor), inner_(std::make_shared<Inner>(executor)) {}

  // Raises this wake point once `receiver` is ready, at once when it already is.
  template <class Receiver>
  void arm(Receiver& receiver) {
    if (!receiver.arm(hook())) raise();
  }
  // A hook that raises this wake point from any thread.
  Hook hook() const {
    return [executor = executor_, weak = std::weak_ptr<Inner>(inner_)] {
      boost::asio::post(executor, [weak] {
        if (auto inner = weak.lock()) inner->raise();
      });
    };
  }
  // On the executor's thread.
  void raise() { inner_->raise(); }
  // Until raised since the last wait, or the wait is cancelled.
  boost::asio::awaitable<void> wait() {
    if (!inner_->raised) {
      inner_->timer.expires_at(boost::asio::steady_timer::time_point::max());
      co_await inner_->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    inner_->raised = false;
  }

 private:
  struct Inner {
    explicit Inner(const boost::asio::any_io_executor& executor) : timer(executor) {}
    void raise() {
      raised = true;
      timer.cancel();
    }
    boost::asio::steady_timer timer;
    bool raised = false;
  };
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Inner> inner_;
};

// The next of `receiver` (what its try_recv gives), none once it is closed.
template <class Receiver>
auto recv(Receiver& receiver) -> boost::asio::awaitable<decltype(receiver.try_recv())> {
  Wake wake(co_await boost::asio::this_coro::executor);
  for (;;) {
    if (auto got = receiver.try_recv()) co_return got;
    if (receiver.closed()) co_return std::nullopt;
    wake.arm(receiver);
    co_await wake.wait();
  }
}

}  // namespace channel
