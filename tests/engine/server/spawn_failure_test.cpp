// A connection task that throws is logged with where it happened, and the server goes on
// serving. The engine thread is played by the test: it answers the first client's Subscribe
// with an exception, the second's with a State.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/owner/channels.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/req.hpp"
#include "src/engine/server/run.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/config_folder.hpp"

namespace engine::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The next Subscribe the server sends to the engine thread.
owner::req::Subscribe next_subscribe(owner::Requests::Receiver& inbox) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (auto request = inbox.recv_until(deadline)) {
    if (auto* subscribe = std::get_if<owner::req::Subscribe>(&*request)) return std::move(*subscribe);
  }
  throw std::runtime_error("no Subscribe arrived");
}

test_engine::Client client_of(std::uint16_t port) {
  auto connection = engine::client::connect_loopback(port, 1s);
  if (!connection) throw std::runtime_error(connection.error());
  return test_engine::Client(std::move(*connection));
}

TEST(ServerSpawn, AConnectionThatThrowsIsLoggedWhereItHappenedAndTheServerGoesOn) {
  auto& log = test_support::capture("korvane-server-test");
  log.take();
  asio::io_context io(1);
  tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = listener.local_endpoint().port();
  auto [requests, inbox] = owner::Requests::make();
  auto frames = std::make_optional(owner::Frames::make(proto::Frames{}));
  asio::thread_pool workers(2);
  std::exception_ptr failure;
  bool engine_gone = false;
  asio::co_spawn(io, serve(listener, requests, std::move(frames->second), workers),
                 [&](std::exception_ptr error, bool gone) {
                   failure = error;
                   engine_gone = gone;
                 });
  std::jthread server([&] { io.run(); });

  {
    auto failing = client_of(port);
    ASSERT_TRUE(failing.line(5s).value_or("").starts_with("Hello("));
    next_subscribe(inbox).reply.set_exception(
        std::make_exception_ptr(std::runtime_error("state unreadable")));
    EXPECT_EQ(failing.line(5s), std::nullopt) << "the failed connection should close";
  }
  owner::Changes::Sender changes{owner::CHANGES_CAPACITY};
  {
    auto served = client_of(port);
    ASSERT_TRUE(served.line(5s).value_or("").starts_with("Hello("));
    next_subscribe(inbox).reply.set_value({proto::State{}, changes.subscribe()});
    EXPECT_TRUE(served.line(5s).value_or("").starts_with("State("));
  }

  frames.reset();  // the engine thread's end
  server.join();
  EXPECT_FALSE(failure);
  EXPECT_TRUE(engine_gone);
  std::vector<test_support::LogEvent> errors;
  for (auto& event : log.take())
    if (event.level == spdlog::level::err) errors.push_back(event);
  EXPECT_EQ(errors,
            (std::vector<test_support::LogEvent>{
                {spdlog::level::err, "Korvane::engine::server",
                 "engine connection ended with an exception error=std::runtime_error: state unreadable"}}));
}

}  // namespace
}  // namespace engine::server
