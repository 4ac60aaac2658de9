#pragma once
// The TCP stream under a browser's WebSocket. Closing a WebSocket ends with a teardown: the server
// shuts its sending side and waits for the browser to close its end. The WebSocket layer's own
// teardown waits without limit, so a browser that broke the protocol and then kept its connection
// open held its place for as long as it stayed. This one waits a bounded time and, however the
// wait ends (the browser's end, a reset, the time limit), closes the connection and reports
// success, so the close or the failed read reports what caused it: a protocol error is named
// even when the browser resets its connection after it. Writes into a connection the browser
// reset likewise leave the reset for the reads to report.
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace web {

using namespace std::chrono_literals;

// How long a closing WebSocket waits for the browser to close its end of the connection. A
// browser answers a close frame at once and closes its end as soon as the server has.
inline constexpr auto CLOSING_WAIT = 2s;

class BrowserStream : public boost::beast::tcp_stream {
 public:
  explicit BrowserStream(boost::beast::tcp_stream&& stream) : boost::beast::tcp_stream(std::move(stream)) {}

  // A write into a connection the browser has reset or ended reports the bytes written: they are
  // lost either way, and the browser's end is for the reads to report. So the WebSocket layer's
  // close frame after a protocol error, when the browser resets at once, still leads to the
  // read failing with that error, not with the reset.
  template <class ConstBufferSequence, class WriteHandler>
  auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler);
};

namespace detail {

template <class ConstBufferSequence>
struct WriteSome {
  BrowserStream& stream;
  ConstBufferSequence buffers;
  bool started = false;

  template <class Self>
  void operator()(Self& self, boost::system::error_code error = {}, std::size_t written = 0) {
    if (!started) {
      started = true;
      static_cast<boost::beast::tcp_stream&>(stream).async_write_some(buffers, std::move(self));
      return;
    }
    if (error == boost::asio::error::connection_reset || error == boost::asio::error::broken_pipe) {
      self.complete(boost::system::error_code{}, boost::asio::buffer_size(buffers));
      return;
    }
    self.complete(error, written);
  }
};

// The bounded teardown's steps: shut the sending side (a server first), read and drop what the
// browser still sends until its end, an error or the time limit, then close.
struct Teardown {
  BrowserStream& stream;
  boost::beast::role_type role;
  std::unique_ptr<std::array<char, 2048>> dropped = std::make_unique<std::array<char, 2048>>();
  bool reading = false;

  template <class Self>
  void operator()(Self& self, boost::system::error_code error = {}, std::size_t = 0) {
    boost::system::error_code ignored;
    if (!reading) {
      reading = true;
      if (role == boost::beast::role_type::server)
        stream.socket().shutdown(boost::asio::socket_base::shutdown_send, ignored);
      stream.expires_after(CLOSING_WAIT);
      stream.async_read_some(boost::asio::buffer(*dropped), std::move(self));
      return;
    }
    if (!error) {
      stream.async_read_some(boost::asio::buffer(*dropped), std::move(self));
      return;
    }
    if (role == boost::beast::role_type::client)
      stream.socket().shutdown(boost::asio::socket_base::shutdown_send, ignored);
    stream.socket().close(ignored);
    stream.expires_never();
    self.complete(boost::system::error_code{});
  }
};

}  // namespace detail

template <class ConstBufferSequence, class WriteHandler>
auto BrowserStream::async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
  return boost::asio::async_compose<WriteHandler, void(boost::system::error_code, std::size_t)>(
      detail::WriteSome<ConstBufferSequence>{*this, buffers}, handler, *this);
}

// Found by the WebSocket layer for its teardown of a browser's connection.
template <class Handler>
auto async_teardown(boost::beast::role_type role, BrowserStream& stream, Handler&& handler) {
  return boost::asio::async_compose<Handler, void(boost::system::error_code)>(detail::Teardown{stream, role},
                                                                              handler, stream);
}

}  // namespace web
