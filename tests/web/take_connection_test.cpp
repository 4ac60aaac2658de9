// The accept loop's edge: memory running out while a connection is taken closes that
// connection and leaves the remote serving. The fault: every allocation refused on the taking
// thread while the connection is counted and its session set up.
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <gtest/gtest.h>

#include "src/web/serve.hpp"
#include "tests/support/allocations.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(TakeConnection, RunningOutOfMemoryClosesThatConnectionOnlyAndFreesItsPlace) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  web::Web web;
  web.shared = std::make_shared<web::Shared>(web::Clock::now());
  web.blocking = io.get_executor();
  web::Connections connections(1, 1);

  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket taken = acceptor.accept();
  {
    test_support::Allocations none(0);
    EXPECT_NO_THROW(web::take_connection(std::move(taken), connections, web));
  }
  char byte = 0;
  boost::system::error_code error;
  asio::read(client, asio::buffer(&byte, 1), error);
  EXPECT_EQ(error, asio::error::eof) << "the connection that failed is closed";

  // Its place was given back: the one place there is takes the next connection.
  EXPECT_TRUE(connections.admit(asio::ip::address_v4::loopback()).has_value());
}

}  // namespace
