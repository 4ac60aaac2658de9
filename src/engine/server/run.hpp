#pragma once
// The measurement engine's process body: the endpoint, the engine thread and the clients.
#include <cstdint>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/req.hpp"

namespace engine::server {

// Exit codes of the engine process.
inline constexpr int EXIT_STOPPED = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_PORT_TAKEN = 3;

// Binds 127.0.0.1:`port`, starts the engine and serves clients until the engine thread has
// ended: 0 after an orderly stop, 3 when the port is taken, 1 for any other failure.
int run(std::uint16_t port = client::PORT);

// The accept loop until the engine is gone (true), or false when the listener could not be
// taken over.
boost::asio::awaitable<bool> serve(boost::asio::ip::tcp::acceptor& listener, owner::Requests::Sender requests,
                                   owner::Frames::Receiver frames, boost::asio::thread_pool& workers);

}  // namespace engine::server
