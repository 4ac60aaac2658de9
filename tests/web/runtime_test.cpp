// The web remote's runtime: a failure of what runs on it ends the role with code 1.
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>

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

}  // namespace
