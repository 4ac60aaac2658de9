#pragma once
// One accepted page: registration in the connection registry, then its batches one at a time.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "shell/edit_server.hpp"

namespace vexa_desktop::edits {

using PageSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Sends the server key text, takes over the id's queued batches (or refuses a second page for a
// connected id), then serves batches until the connection or the channel ends; the batch in
// flight then goes back to the front of the id's queue.
boost::asio::awaitable<void> serve_page(PageSocket socket, std::uint32_t webview_id,
                                        std::string server_key_text, std::shared_ptr<EditShared> shared);

}  // namespace vexa_desktop::edits
