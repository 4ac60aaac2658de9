#pragma once
// A running edit server and what a page needs to reach it.
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/edit_server.hpp"
#include "tests/shell/page_client.hpp"
#include "tests/support/eventually.hpp"

namespace shell_test {

struct EditServerTest : ::testing::Test {
  void start(vexa_desktop::edits::EditWebsocket::Options options = {}) {
    auto started = vexa_desktop::edits::EditWebsocket::start(options);
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  void SetUp() override { start(); }

  vexa_desktop::edits::EditShared& shared() { return *server->shared(); }
  vexa_desktop::edits::ServerLocation location() { return shared().location_copy(); }
  std::uint16_t port() { return location().port; }
  std::string client_key_text() { return vexa_desktop::edits::encode_key_string(location().client_key); }
  std::string server_key_text() { return vexa_desktop::edits::encode_key_string(location().server_key); }
  std::string target(std::uint32_t id) { return fmt::format("/{}/{}", id, client_key_text()); }

  vexa_desktop::edits::AppliedReceiver queue(std::uint32_t id, const std::string& bytes) {
    return vexa_desktop::edits::queue_batch(shared().connections, id, bytes_of(bytes));
  }

  std::unique_ptr<vexa_desktop::edits::EditWebsocket> server;
};

// Whether the server's thread finishes the batch (the page has acknowledged it, or it was
// cancelled); nothing on the caller's thread needs to run meanwhile.
inline bool finishes(const vexa_desktop::edits::AppliedReceiver& applied) {
  return test_support::eventually([&] { return applied.outcome() != vexa_desktop::edits::Outcome::pending; });
}

struct Served {
  Page page;
  Message key;
  Message first;  // the first message after the key
};

// Connects as the page does after a refusal or a lost connection: again, after a short pause,
// until the server keeps the connection past its key.
inline asio::awaitable<Served> reconnect_until_served(std::uint16_t port, std::string target) {
  for (;;) {
    Page page = co_await connect_page(port, target);
    Message key = co_await read_message(page);
    try {
      Message first = co_await read_message(page);
      co_return Served{std::move(page), key, first};
    } catch (const boost::system::system_error&) {}
    co_await sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace shell_test
