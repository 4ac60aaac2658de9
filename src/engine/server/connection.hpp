#pragma once
// One client connection of the engine endpoint: the writer greets the client with Hello and
// the State, then streams changes, frames and export answers, while the connection's own line
// reader turns each line into a request for the engine thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/req.hpp"
#include "src/engine/server/mailbox.hpp"
#include "src/proto/to_ui.hpp"

namespace engine::server {

using Socket = boost::asio::ip::tcp::socket;

// What a connection task is given by the accept loop.
struct ConnectionInputs {
  std::shared_ptr<Socket> socket;
  boost::asio::ip::tcp::endpoint peer;
  std::uint64_t id = 0;
  owner::Requests::Sender requests;
  // Blocking work (reading a project file).
  boost::asio::thread_pool* workers = nullptr;
};

// Writes lines made before, whole and in order, in as few writes as the client's reading allows.
boost::asio::awaitable<std::expected<void, std::string>> write_lines(Socket& socket,
                                                                     std::vector<boost::asio::const_buffer> lines);
// Writes a line made before, whole.
boost::asio::awaitable<std::expected<void, std::string>> write_line(Socket& socket, const std::string& text);

// Writes one message as one line.
boost::asio::awaitable<std::expected<void, std::string>> send(Socket& socket, const proto::ToUi& message);

// Asks the engine thread for its State and a broadcast receiver, and writes the State. The
// answer wakes this coroutine by a post; no thread waits for it.
boost::asio::awaitable<std::expected<owner::Changes::Receiver, std::string>> subscribe(
    const owner::Requests::Sender& requests, Socket& socket);

// The connection's writer; starts its line reader. Ends with success or the error's text.
boost::asio::awaitable<std::expected<void, std::string>> client(ConnectionInputs inputs,
                                                                std::shared_ptr<Mailbox> mailbox);

// The whole connection task, logging its start and end.
boost::asio::awaitable<void> connection(ConnectionInputs inputs, std::shared_ptr<Mailbox> mailbox);

}  // namespace engine::server
