// The web remote's runtime: a failure of what runs on it ends the role with code 1.
#include <chrono>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/web/serve.hpp"

namespace {

// Before the runtimes were stopped first, the joins of their threads waited for ever here.
TEST(WebRuntime, FailedServingEndsWithCodeOne) {
  EXPECT_EQ(web::on_runtime([](boost::asio::any_io_executor) -> boost::asio::awaitable<int> {
              throw std::runtime_error("no start");
              co_return 0;
            }),
            1);
  EXPECT_EQ(web::on_runtime([](boost::asio::any_io_executor) -> boost::asio::awaitable<int> { co_return 3; }),
            3);
}

// A handler that throws (a failure logger out of memory, say) ended its thread and so the whole
// remote; the runtimes now serve on.
TEST(WebRuntime, HandlersThatThrowLeaveTheRuntimesServing) {
  EXPECT_EQ(web::on_runtime([](boost::asio::any_io_executor blocking) -> boost::asio::awaitable<int> {
              auto runtime = co_await boost::asio::this_coro::executor;
              for (int i = 0; i < 16; ++i) {  // more than either runtime has threads
                boost::asio::post(runtime, [] { throw std::bad_alloc(); });
                boost::asio::post(blocking, [] { throw std::bad_alloc(); });
              }
              boost::asio::steady_timer pause(runtime, std::chrono::milliseconds(200));
              co_await pause.async_wait(boost::asio::use_awaitable);
              co_return 5;
            }),
            5);
}

}  // namespace
