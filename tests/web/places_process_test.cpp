// A browser's place comes back as soon as the browser goes: after its close frame, even while it
// keeps the TCP connection, and after its connection simply closes, also while its command waits
// for a shared bucket. With the engine and the web remote started apart, and as the supervisor's
// children. A browser that breaks the protocol gives its place back too, however it then behaves.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/web/web.hpp"
#include "tests/web/remote_process.hpp"

namespace test_web {
namespace {

using Clock = std::chrono::steady_clock;

// The places come back within milliseconds; the limits leave room for a loaded machine and
// still fail the old behaviour, which held a half-closed connection for as long as its peer
// stayed and noticed a closed one only at the next ping, 3 s later.
constexpr auto ADMIT_LIMIT = 1s;
constexpr auto SERVER_CLOSE_LIMIT = 1s;
constexpr auto RETRY_PAUSE = 50ms;

// Whether the server ends its sending direction (the peer reads the end of the stream) by `until`.
bool reads_the_end(tcp::socket& socket, Clock::time_point until) {
  char buffer[4096];
  while (Clock::now() < until) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    const ssize_t n = ::recv(socket.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return true;
  }
  return false;
}

// Closes `socket` with a FIN and no close frame: Linux answers a close with bytes still unread by
// a reset instead, which a server notices on its own. Only this thread holds the socket, so the
// close takes effect at once; a close while another thread still waits in a read of it sends
// nothing until that read returns.
void close_with_fin(tcp::socket& socket) {
  char buffer[4096];
  while (::recv(socket.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {}
  socket.close();
}

// Whether the server has closed the connection by `until`: a closed socket answers data with a
// reset, where one that is only shut for sending takes it.
bool server_closed(tcp::socket& socket, Clock::time_point until) {
  while (Clock::now() < until) {
    if (::send(socket.native_handle(), "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) return true;
    std::this_thread::sleep_for(10ms);
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return true;
  }
  return false;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A browser admitted on `target` by `limit` after `since`, trying again while the places are all
// held.
std::unique_ptr<Browser> admitted(const std::string& target, Clock::time_point since,
                                  std::chrono::milliseconds limit) {
  while (Clock::now() < since + limit) {
    auto b = Browser::open(target);
    if (b) {
      const auto first = (*b)->read();
      if (first && first->starts_with("Hello(")) {
        std::cout << "admitted after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count()
                  << " ms\n";
        return std::move(*b);
      }
    }
    std::this_thread::sleep_for(RETRY_PAUSE);
  }
  return nullptr;
}

class Places : public RemoteTest, public testing::WithParamInterface<bool> {
 protected:
  bool supervised() const { return GetParam(); }

  void start() {
    if (supervised()) {
      // The supervisor runs the engine and the web remote as its children.
      engine_.emplace(test_engine::start(config.path, {"--engine", "--supervise"}));
      ASSERT_TRUE(test_engine::Client::connect()) << "the engine does not answer";
      ASSERT_TRUE(test_support::eventually([] { return get("/version").has_value(); }))
          << "the web remote does not answer";
    } else {
      start_engine();
      start_web();
    }
  }

  void TearDown() override {
    // The supervisor ends with its engine's Shutdown and takes the web remote with it; killed,
    // it would leave its engine running.
    if (supervised() && engine_) {
      auto client = test_engine::Client::connect(2s);
      if (client && client->line() && client->write("Shutdown\n")) (void)test_engine::ended(*engine_, 10s);
    }
    RemoteTest::TearDown();
  }

  std::size_t departures() const {
    const std::string log = web_log();
    return count(log, "web: a browser left") + count(log, "web: a browser closed: ");
  }
};

TEST_P(Places, ComeBackWhenABrowserCloses) {
  start();
  std::vector<std::unique_ptr<Browser>> browsers;
  for (int i = 0; i < 8; ++i) {
    auto b = Browser::open(ws_target());
    ASSERT_TRUE(b) << "browser " << i << ": " << b.error();
    ASSERT_TRUE((*b)->read_until("Hello(")) << "browser " << i;
    browsers.push_back(std::move(*b));
  }

  // A close frame, and the TCP connection kept open.
  const auto closed_at = Clock::now();
  ASSERT_TRUE(browsers[0]->send_close_and_stay());
  auto ninth = admitted(ws_target(), closed_at, ADMIT_LIMIT);
  ASSERT_TRUE(ninth) << "the place did not come back";
  EXPECT_TRUE(reads_the_end(browsers[0]->socket(), closed_at + SERVER_CLOSE_LIMIT));
  EXPECT_TRUE(server_closed(browsers[0]->socket(), closed_at + SERVER_CLOSE_LIMIT))
      << "the server holds the half-closed connection";
  std::cout << "half-closed connection closed by the server within "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed_at).count() << " ms\n";

  // Just after a ping, so that the next one is 3 s away: the read alone sees the end.
  for (auto text = browsers[1]->next(); text && *text != "ping"; text = browsers[1]->next()) {}
  const auto dropped_at = Clock::now();
  close_with_fin(browsers[1]->socket());
  auto tenth = admitted(ws_target(), dropped_at, ADMIT_LIMIT);
  EXPECT_TRUE(tenth) << "the closed connection's place did not come back";

  // A browser whose Import waits on the shared import bucket (one token, one more every 2 s)
  // behind another's two, past the wait's first ping 3 s away, then closes its connection.
  const std::string import = proto::line(proto::Command{proto::command::Import{"t", ""}}).value();
  ASSERT_TRUE(browsers[2]->write(import.substr(0, import.size() - 1)));
  ASSERT_TRUE(browsers[2]->write(import.substr(0, import.size() - 1)));
  ASSERT_TRUE(browsers[2]->read_until("Delta(ack:1,")) << "the first import was not answered";
  ASSERT_TRUE(browsers[3]->write(import.substr(0, import.size() - 1)));
  const auto waiting_at = Clock::now();
  close_with_fin(browsers[3]->socket());
  auto eleventh = admitted(ws_target(), waiting_at, ADMIT_LIMIT);
  EXPECT_TRUE(eleventh) << "the place of a browser closed while it waited did not come back";

  ASSERT_TRUE(test_support::eventually([&] { return departures() >= 3; }, 10s));
  std::this_thread::sleep_for(500ms);  // room for a second line about any browser
  EXPECT_EQ(departures(), 3u) << web_log();
  EXPECT_EQ(count(web_log(), "web: a browser left"), 3u) << web_log();
}

// A refused browser that neither answers the refusal's close frame nor closes its socket is
// closed by the server, so it holds no connection of its address for long.
TEST_P(Places, ARefusedBrowserThatStaysIsClosed) {
  start();
  std::vector<std::unique_ptr<Browser>> browsers;
  for (int i = 0; i < 8; ++i) {
    auto b = Browser::open(ws_target());
    ASSERT_TRUE(b) << "browser " << i << ": " << b.error();
    ASSERT_TRUE((*b)->read_until("Hello(")) << "browser " << i;
    browsers.push_back(std::move(*b));
  }
  auto ninth = Browser::open(ws_target());
  ASSERT_TRUE(ninth);  // the handshake completes; the refusal follows as a close frame
  // The server's wait for the close frame's answer starts here: a handshake slowed by a busy
  // machine is not the server holding the connection.
  const auto refused_at = Clock::now();
  // Read without writing: anything written would be a protocol error that ends it at once.
  EXPECT_TRUE(reads_the_end((*ninth)->socket(), refused_at + SERVER_CLOSE_LIMIT))
      << "the server holds the refused browser's connection";
}

// Broken browsers: each sends a frame that breaks the protocol, then either keeps its connection
// without ever answering the server's close frame or resets it once the server has closed its
// side. Every place is held by one of them; a new browser gets in once they are dropped, and
// each one's end is logged with its fault, never as a browser that left.
class BrokenBrowsers : public RemoteTest {};

TEST_F(BrokenBrowsers, AreDroppedWithTheirFaultAndGiveTheirPlacesBack) {
  // Generous: the server's wait for a broken browser's end is a few seconds.
  constexpr auto DROP_LIMIT = 60s;
  start_engine();
  start_web();
  const struct {
    std::string name;
    std::string frame;
    std::string reason;
    bool reset;
  } cases[] = {
      {"unmasked", std::string("\x81\x04Stop", 6), "The WebSocket frame was unmasked", false},
      // A complete text message, masked with a zero key, whose payload is no UTF-8.
      {"invalid UTF-8", std::string("\x81\x82\0\0\0\0\xc3\x28", 8),
       "The WebSocket frame payload was not valid utf8", false},
      {"unmasked, then reset", std::string("\x81\x04Stop", 6), "The WebSocket frame was unmasked", true},
      {"invalid UTF-8, then reset", std::string("\x81\x82\0\0\0\0\xc3\x28", 8),
       "The WebSocket frame payload was not valid utf8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = "web: a browser closed: " + c.reason;
    const std::size_t logged_before = count(web_log(), line);
    const std::size_t left_before = count(web_log(), "web: a browser left");
    std::vector<std::unique_ptr<Browser>> broken;
    // The place of the browser let in by the case before may take a moment to come back.
    for (int i = 0; i < web::PLACES; ++i) {
      broken.push_back(admitted(ws_target(), Clock::now(), DROP_LIMIT));
      ASSERT_TRUE(broken.back()) << "browser " << i;
    }
    for (auto& b : broken) ASSERT_TRUE(asio::write(b->socket(), asio::buffer(c.frame)));
    if (c.reset) {
      for (auto& b : broken) {
        // Once the server has sent its close frame and closed its side, the reset.
        ASSERT_TRUE(reads_the_end(b->socket(), Clock::now() + DROP_LIMIT));
        b->socket().set_option(asio::socket_base::linger(true, 0));
        b->socket().close();
      }
    }

    const auto since = Clock::now();
    auto newcomer = admitted(ws_target(), since, DROP_LIMIT);
    ASSERT_TRUE(newcomer) << "the broken browsers hold every place";
    if (!c.reset) {
      for (auto& b : broken)
        EXPECT_TRUE(server_closed(b->socket(), since + DROP_LIMIT)) << "the server holds a broken browser";
    }
    EXPECT_TRUE(test_support::eventually([&] { return count(web_log(), line) == logged_before + web::PLACES; },
                                         DROP_LIMIT))
        << web_log();
    EXPECT_EQ(count(web_log(), "web: a browser left"), left_before) << web_log();
    newcomer->close();
    ASSERT_TRUE(test_support::eventually(
        [&] { return count(web_log(), "web: a browser left") == left_before + 1; }, DROP_LIMIT));
  }
}

INSTANTIATE_TEST_SUITE_P(StartedApartAndSupervised, Places, testing::Bool(),
                         [](const auto& info) { return info.param ? "Supervised" : "Apart"; });

}  // namespace
}  // namespace test_web
