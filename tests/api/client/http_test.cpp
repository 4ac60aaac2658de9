/*
 * Drives the HTTP client against a small loopback server whose answers each test scripts as raw
 * bytes. The server's thread takes one connection at a time, reads the request head, hands it to
 * the test's reply function and closes the socket. The tests then judge what get() returns: an
 * answer with status, body and headers, or an error text. A reply function has to return before
 * its Server can be destroyed, because the destructor joins the thread that runs it.
 */
#include "api/client/http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

// A loopback server on an ephemeral port that answers each connection with `reply`,
// which gets the socket and the request head it read.
class Server {
 public:
  using Reply = std::function<void(int socket, const std::string& request)>;

  // The port in `addr` stays 0, so the kernel picks one and getsockname reads it back. The socket
  // already listens when the thread starts, so a client may connect as soon as the constructor
  // returns.
  explicit Server(Reply reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down wakes a blocked accept, which closing alone need not do. The accept
  // then fails, serve() returns and the join can finish.
  ~Server() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::string last_request;

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char chunk[4096];
      // The blank line ends the head, and no request body is awaited, which is enough for GET. If
      // the client closes early, the reply function gets whatever arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, chunk, sizeof chunk);
        if (n <= 0) break;
        request.append(chunk, static_cast<std::size_t>(n));
      }
      last_request = request;
      reply_(client, request);
      ::close(client);
    }
  }

  Reply reply_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

void send_text(int socket, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a write to a departed client into an error return; otherwise SIGPIPE
    // could end the whole test process. A send may also take only part of the text, hence the
    // loop.
    const ssize_t n = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TEST(Http, GetGivesStatusBodyAndHeadersOfAnyAnswer) {
  Server server([](int s, const std::string& request) {
    // The space after the target is part of the match, so the query has to arrive whole with
    // nothing appended.
    if (request.starts_with("GET /api/update/latest?platform=korvane-macos ")) {
      send_text(s,
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Build:  7 \r\n"
                "Content-Length: 13\r\nConnection: close\r\n\r\n{\"version\":1}");
    } else {
      send_text(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone");
    }
  });

  auto ok = api::client::http().get(server.url("/api/update/latest?platform=korvane-macos"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "{\"version\":1}");
  EXPECT_EQ(ok->header("content-type"), "application/json");
  // Names match in any letter case and the blanks around a value are dropped: "X-Build:  7 " reads
  // as "7".
  EXPECT_EQ(ok->header("X-BUILD"), "7");
  EXPECT_EQ(ok->header("Location"), std::nullopt);

  // An error status is still an answer, not a failure.
  auto missing = api::client::http().get(server.url("/api/download/x"));
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "gone");
}

TEST(Http, FollowsRedirectsAndKeepsTheFinalHeaders) {
  Server server([](int s, const std::string& request) {
    if (request.starts_with("GET /old ")) {
      // The server closes the socket after this answer, so the request for /new arrives on a
      // second connection, served by the same loop.
      send_text(s, "HTTP/1.1 302 Found\r\nLocation: /new\r\nX-Hop: 1\r\nContent-Length: 0\r\n\r\n");
    } else {
      send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    }
  });
  auto r = api::client::http().get(server.url("/old"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hi");
  // Only the 302 carried X-Hop, so finding it here would mean that headers of several hops were
  // mixed.
  EXPECT_EQ(r->header("X-Hop"), std::nullopt);
}

TEST(Http, NoAnswerIsAnErrorText) {
  // A port that was just free: nothing listens there any more.
  std::string url;
  {
    // The end of this scope closes the listener; the copied address outlives it.
    Server gone([](int, const std::string&) {});
    url = gone.url("/");
  }
  auto refused = api::client::http().get(url);
  ASSERT_FALSE(refused);
  // Leaving out the first letter accepts both "Connect" and "connect".
  EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();

  auto bad = api::client::http().get("ftp://127.0.0.1/");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
}

TEST(Http, OverallTimeOutEndsATricklingAnswer) {
  using namespace std::chrono_literals;
  constexpr auto timeout = 200ms;
  constexpr auto byte_every = 20ms;  // far inside the time-out, so only the overall limit ends it
  // Declared before the server so that it outlives the thread that reads it.
  std::atomic<bool> stop{false};
  Server server([&stop, byte_every](int s, const std::string&) {
    // Headers at once, then a byte of body now and then, never finishing: only an overall
    // time-out ends this, not a connect or idle time-out.
    send_text(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    // At one byte per 20 ms the promised 1000 bytes would take about 20 s, while the limit of 200
    // ms passes after roughly ten.
    while (!stop) {
      send_text(s, "x");
      std::this_thread::sleep_for(byte_every);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto r = api::client::http(timeout).get(server.url("/slow"));
  const auto took = std::chrono::steady_clock::now() - start;
  // This has to come before the fatal assertion: a return with `stop` still false would leave the
  // destructor joining a thread that never ends.
  stop = true;
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("imed out"), std::string::npos) << r.error();
  EXPECT_GE(took, timeout);
}
