#pragma once
// The edit channel's server: one WebSocket listener per process on 127.0.0.1, at a port the
// system picks, guarded by two keys made for the run. Pages connect with
// "/<webview id>/<client key text>"; the server answers with the server key text, then sends that
// webview's batches one at a time, each after the page acknowledged the one before.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "shell/connection_registry.hpp"
#include "shell/key.hpp"
#include "shell/location_changed.hpp"

namespace vexa_desktop::edits {

struct ServerLocation {
  Key client_key{};
  Key server_key{};
  std::uint16_t port = 0;
};

// What the server shares with every web view's edit queue.
struct EditShared {
  ServerLocation location_copy() const {
    std::lock_guard lock(location_mutex);
    return location;
  }

  mutable std::mutex location_mutex;
  ServerLocation location;
  std::atomic<std::uint32_t> webview_ids{0};
  ConnectionRegistry connections;
  std::shared_ptr<LocationChanged> location_changed = std::make_shared<LocationChanged>();
};

class EditWebsocket {
 public:
  struct Options {
    // A connection that has not finished its handshake by then is closed: handshakes run side
    // by side, but an idle client must not hold a page's slot for ever.
    std::chrono::milliseconds handshake_limit{5000};
  };

  // Makes the keys, binds the listener and starts the server's thread; the error is the
  // launch's fatal text.
  static std::expected<std::unique_ptr<EditWebsocket>, std::string> start(Options options);
  static std::expected<std::unique_ptr<EditWebsocket>, std::string> start() { return start(Options{}); }

  // Stops and joins the server's thread; every page connection closes.
  ~EditWebsocket();
  EditWebsocket(const EditWebsocket&) = delete;
  EditWebsocket& operator=(const EditWebsocket&) = delete;

  const std::shared_ptr<EditShared>& shared() const { return shared_; }

 private:
  EditWebsocket(std::shared_ptr<EditShared> shared, Options options);

  std::shared_ptr<EditShared> shared_;
  Options options_;
  boost::asio::io_context io_;
  std::jthread thread_;  // last: joined before the io context goes
};

// "ws://127.0.0.1:<port>/<webview id>/<client key text>"
std::string edits_path(const ServerLocation& location, std::uint32_t webview_id);

}  // namespace vexa_desktop::edits
