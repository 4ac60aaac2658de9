#pragma once
// One HTTP connection: its requests through the guard to the routes, or its upgrade to a
// browser's WebSocket.
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "src/web/web.hpp"

namespace web {

boost::asio::awaitable<void> session(boost::beast::tcp_stream stream, Web web);

}  // namespace web
