#include "shell/page_connection.hpp"

#include <chrono>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "shell/log.hpp"

namespace vexa_desktop::edits {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

constexpr auto use = asio::as_tuple(asio::use_awaitable);

enum class Ack { received, closed };

// An acknowledgement slower than this is logged with the batch's size.
constexpr std::chrono::milliseconds slow_ack{50};

// Reads until the page's acknowledgement: any binary message. Text messages are skipped;
// pings and pongs never surface here.
asio::awaitable<Ack> read_ack(PageSocket& socket) {
  for (;;) {
    beast::flat_buffer buffer;
    auto [ec, n] = co_await socket.async_read(buffer, use);
    if (ec) co_return Ack::closed;
    if (socket.got_binary()) co_return Ack::received;
  }
}

// Returns the channel's receiving end, or none when the id was already served.
std::optional<BatchReceiver> register_page(EditShared& shared, std::uint32_t id,
                                           asio::any_io_executor executor) {
  auto [sender, receiver] = batch_channel(executor);
  std::lock_guard lock(shared.connections.mutex);
  auto& entries = shared.connections.entries;
  if (auto it = entries.find(id); it != entries.end()) {
    if (std::holds_alternative<Connected>(it->second)) {
      logs::edits.error(fmt::format("Webview {} was already connected. Rejecting new connection.", id));
      entries.erase(it);  // its sending end goes, so the older connection ends too
      return std::nullopt;
    }
    for (MsgPair& pair : std::get<Pending>(it->second).queue) sender.send(std::move(pair));
  }
  logs::edits.info(fmt::format("edits: webview {} connected", id));
  entries.insert_or_assign(id, Connected{std::move(sender)});
  return std::optional<BatchReceiver>(std::move(receiver));
}

}  // namespace

asio::awaitable<void> serve_page(PageSocket socket, std::uint32_t id, std::string server_key_text,
                                 std::shared_ptr<EditShared> shared) {
  socket.text(true);
  if (auto [ec, n] = co_await socket.async_write(asio::buffer(server_key_text), use); ec) {
    logs::edits.error(fmt::format("Error sending edits to webview: {}", ec.message()));
    co_return;
  }
  socket.binary(true);

  std::optional<MsgPair> current;
  std::optional<BatchReceiver> receiver = register_page(*shared, id, co_await asio::this_coro::executor);
  if (receiver) {
    // A newer connection for the id (or the id's removal) closes the channel. Waiting for a
    // batch then ends by itself; waiting for an acknowledgement would not, since the page
    // acknowledges on its newest connection only, so the wait is ended here. The page did
    // get that batch on this healthy connection and applies it: it counts as finished, and
    // sending it again would apply it twice.
    bool taken_over = false;
    receiver->on_sender_closed([&socket, &taken_over] {
      taken_over = true;
      beast::get_lowest_layer(socket).cancel();
    });
    for (;;) {
      current = co_await receiver->receive();
      if (!current) break;
      auto sent_at = std::chrono::steady_clock::now();
      if (auto [ec, n] = co_await socket.async_write(asio::buffer(current->edits), use); ec) {
        logs::edits.error(fmt::format("Error sending edits to webview: {}", ec.message()));
        break;
      }
      // A page that is gone has not applied the batch, whether it said goodbye or not: it
      // stays current and goes back to the queue for the page's next connection.
      Ack ack = co_await read_ack(socket);
      if (ack == Ack::closed && !taken_over) break;
      auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent_at);
      if (ack == Ack::received && took > slow_ack) {
        logs::edits.info(fmt::format("edits: {} bytes acked in {} ms", current->edits.size(), took.count()));
      }
      if (!current->applied.complete()) logs::edits.error("Error sending edits applied notification");
      current.reset();
      if (taken_over) break;
    }
  }
  // A refused registration owns no entry and leaves it as the refusal left it.
  release_page(shared->connections, id, receiver ? &*receiver : nullptr, std::move(current));
}

}  // namespace vexa_desktop::edits
