#pragma once
// The awaitable face for Boost.Asio coroutines: a wake point of one coroutine, on an executor
// whose execution context one thread runs. Any number of channel receivers are armed to raise
// it; their hooks post the raise to that executor, so a wake-up cannot fall between a look at
// the channels and the wait, and no thread waits for a channel. The raises of every wake point
// of one execution context are gathered: a value many coroutines follow (a change every
// connection reads) costs that context's thread one post, so one wake-up, however many it raises.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "channel/wakeup.hpp"

namespace channel {

class Wake {
  struct Inner;

 public:
  explicit Wake(const boost::asio::any_io_executor& executor)
      : executor_(executor),
        inner_(std::make_shared<Inner>(executor)),
        raises_(boost::asio::use_service<Raises>(boost::asio::query(executor, boost::asio::execution::context))
                    .pending) {}

  // Raises this wake point once `receiver` is ready, at once when it already is.
  template <class Receiver>
  void arm(Receiver& receiver) {
    if (!receiver.arm(hook())) raise();
  }
  // A hook that raises this wake point from any thread.
  Hook hook() const {
    return [executor = executor_, raises = raises_, weak = std::weak_ptr<Inner>(inner_)] {
      {
        std::lock_guard held(raises->lock);
        raises->points.push_back(weak);
        // A post already on its way raises this one too.
        if (std::exchange(raises->posted, true)) return;
      }
      boost::asio::post(executor, [raises] { raises->raise_all(); });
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
  // The wake points of one execution context raised since its thread last took them.
  struct Pending {
    std::mutex lock;
    std::vector<std::weak_ptr<Inner>> points;
    bool posted = false;  // a post will take `points`
    // On the context's thread.
    void raise_all() {
      std::vector<std::weak_ptr<Inner>> taken;
      {
        std::lock_guard held(lock);
        taken.swap(points);
        posted = false;
      }
      for (const auto& weak : taken)
        if (auto inner = weak.lock()) inner->raise();
    }
  };
  // One Pending per execution context, made with the context's first wake point.
  struct Raises : boost::asio::execution_context::service {
    inline static boost::asio::execution_context::id id;
    explicit Raises(boost::asio::execution_context& context) : service(context) {}
    void shutdown() override {}
    const std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  };
  boost::asio::any_io_executor executor_;
  std::shared_ptr<Inner> inner_;
  std::shared_ptr<Pending> raises_;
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
