#pragma once
// A Wing console on 127.0.0.1 for send tests: it keeps every datagram it receives and answers
// each one as the console does, or stays silent. It listens until it is destroyed.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace test_support {

class FakeConsole {
 public:
  // `answer`: the bytes sent back to each datagram, none for silence. `port` 0 takes a free
  // one. With `stranger_first`, another socket answers first, as a stray device on the LAN.
  explicit FakeConsole(std::optional<std::string> answer, std::uint16_t port = 0, bool stranger_first = false);
  ~FakeConsole();
  FakeConsole(const FakeConsole&) = delete;
  FakeConsole& operator=(const FakeConsole&) = delete;

  std::uint16_t port() const;

  // The datagrams received so far, in order.
  std::vector<std::string> received() const;

 private:
  void receive();

  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  std::optional<std::string> answer_;
  bool stranger_first_;
  std::vector<char> buffer_;
  boost::asio::ip::udp::endpoint from_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::jthread thread_;
};

}  // namespace test_support
