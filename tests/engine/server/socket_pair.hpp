#pragma once
// A connected pair of sockets on loopback, on one I/O context.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace server_test {

struct SocketPair {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket ours{io}, theirs{io};
  SocketPair() {
    using boost::asio::ip::tcp;
    tcp::acceptor listener(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    ours.connect(listener.local_endpoint());
    listener.accept(theirs);
  }
};

}  // namespace server_test
