/*
 * Answers datagrams on a thread of its own, through a chain of receives in which each handler
 * posts the next. Only the list of received datagrams is shared with the test's thread, under the
 * mutex.
 */
#include "tests/support/fake_console.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>

namespace test_support {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::string_literals;

constexpr std::size_t LARGEST_DATAGRAM = 65536;

udp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

}  // namespace

FakeConsole::FakeConsole(std::optional<std::string> answer, std::uint16_t port, bool stranger_first)
    : socket_(io_, loopback(port)),
      answer_(std::move(answer)),
      stranger_first_(stranger_first),
      buffer_(LARGEST_DATAGRAM) {
  // Posted before the thread starts, because run() returns at once when it has no work.
  receive();
  thread_ = std::jthread([this] { io_.run(); });
}

FakeConsole::~FakeConsole() {
  io_.stop();
  thread_.join();
}

std::uint16_t FakeConsole::port() const { return socket_.local_endpoint().port(); }

std::vector<std::string> FakeConsole::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void FakeConsole::receive() {
  socket_.async_receive_from(asio::buffer(buffer_), from_, [this](const auto& ec, std::size_t n) {
    if (ec) return;
    {
      // Stored before the answer goes out, so a sender that has its answer finds its datagram in
      // received().
      std::lock_guard lock(mutex_);
      received_.emplace_back(buffer_.data(), n);
    }
    boost::system::error_code ignored;
    if (stranger_first_) {
      udp::socket stranger(io_, loopback(0));
      // The s suffix keeps the zero bytes inside the literal.
      stranger.send_to(asio::buffer("/\0\0\0,s\0\0stranger\0\0\0\0"s), from_, 0, ignored);
    }
    if (answer_) socket_.send_to(asio::buffer(*answer_), from_, 0, ignored);
    receive();
  });
}

}  // namespace test_support
