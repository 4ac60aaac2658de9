#pragma once
// A real web remote (and, where a test needs it, a real engine) for a test, inside the test's
// own network namespace, with a raw HTTP client and a WebSocket client that play the browser.
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "src/engine/supervisor/child.hpp"
#include "src/web/ports.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"

namespace test_web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto READ_LIMIT = 10s;

inline void limit_reads(tcp::socket& socket, std::chrono::milliseconds limit = READ_LIMIT) {
  timeval t{static_cast<time_t>(limit.count() / 1000),
            static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

struct Answer {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string& name) const { return headers.contains(name); }
  std::string header(const std::string& name) const { return headers.contains(name) ? headers.at(name) : ""; }
};

// Sends `raw` as it stands and reads one answer; none when the connection failed.
inline std::optional<Answer> request(const std::string& raw, bool head = false) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), web::PAGE_PORT), error);
  if (error) return std::nullopt;
  limit_reads(socket);
  asio::write(socket, asio::buffer(raw), error);
  if (error) return std::nullopt;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.skip(head);
  http::read(socket, buffer, parser, error);
  if (error) return std::nullopt;
  Answer answer;
  answer.status = parser.get().result_int();
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers[name] = std::string(field.value());
  }
  answer.body = parser.get().body();
  return answer;
}

inline std::optional<Answer> get(const std::string& target,
                                 const std::string& extra = "Host: studio.local\r\n") {
  return request("GET " + target + " HTTP/1.1\r\n" + extra + "Connection: close\r\n\r\n");
}

// A browser on "/ws": the handshake's refusal status, or an open WebSocket.
class Browser {
 public:
  static std::expected<std::unique_ptr<Browser>, unsigned> open(const std::string& target,
                                                                const std::string& host = "studio.local") {
    auto b = std::unique_ptr<Browser>(new Browser());
    boost::system::error_code error;
    b->ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), web::PAGE_PORT), error);
    if (error) return std::unexpected(0u);
    limit_reads(b->ws_.next_layer());
    websocket::response_type response;
    b->ws_.handshake(response, host, target, error);
    if (error) return std::unexpected(response.result_int() == 101 ? 0u : response.result_int());
    b->ws_.read_message_max(0);
    return b;
  }

  // The next text, the heartbeat's "ping" included; none at a close or an error.
  std::optional<std::string> next() {
    beast::flat_buffer buffer;
    boost::system::error_code error;
    ws_.read(buffer, error);
    if (error) {
      ended_ = error;
      return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
  }

  // The next text that is not the heartbeat's "ping"; none at a close, an error, or when
  // `limit` passes.
  std::optional<std::string> read(std::chrono::milliseconds limit = READ_LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = next();
      if (!text || *text != "ping") return text;
    }
    return std::nullopt;
  }

  // The next text that begins with `prefix`, skipping others, within `limit`.
  std::optional<std::string> read_until(std::string_view prefix, std::chrono::milliseconds limit = READ_LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto text = read(limit);
      if (!text || text->starts_with(prefix)) return text;
    }
    return std::nullopt;
  }

  // Whether the connection ended (closed or dropped) within `limit`.
  bool ends(std::chrono::milliseconds limit = READ_LIMIT) {
    return !read_until("\x01never", limit) && ended_;
  }

  bool write(const std::string& text) {
    boost::system::error_code error;
    ws_.text(true);
    ws_.write(asio::buffer(text), error);
    return !error;
  }

  void close() {
    boost::system::error_code error;
    ws_.close(websocket::close_code::normal, error);
  }

  // A close frame written straight to the socket: the WebSocket layer neither waits for the
  // answer nor closes the connection, as a browser that keeps its TCP connection would.
  bool send_close_and_stay() {
    // Code 1000, masked with a zero key as a client must mask.
    const unsigned char frame[] = {0x88, 0x82, 0, 0, 0, 0, 0x03, 0xE8};
    boost::system::error_code error;
    asio::write(ws_.next_layer(), asio::buffer(frame), error);
    return !error;
  }

  tcp::socket& socket() { return ws_.next_layer(); }

  // Why the last read ended, and the close frame's reason when there was one.
  boost::system::error_code ended() const { return ended_; }
  const websocket::close_reason& reason() const { return ws_.reason(); }

 private:
  Browser() : ws_(io_) {}
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  boost::system::error_code ended_;
};

// The configuration folder, the processes and the pairing token of one test.
class RemoteTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ::setenv("HOME", config.path.c_str(), 1);
  }

  void TearDown() override {
    for (auto* child : {&web_, &engine_}) {
      if (!*child) continue;
      (*child)->kill();
      (void)(*child)->wait();
      (*child)->reap();
    }
  }

  void start_engine() {
    engine_.emplace(test_engine::start(config.path, {"--engine"}));
    ASSERT_TRUE(test_engine::Client::connect()) << "the engine does not answer";
  }

  void start_web(std::vector<std::string> args = {"--web"}) {
    web_.emplace(test_engine::start(config.path, std::move(args)));
    ASSERT_TRUE(test_support::eventually([] { return get("/version").has_value(); }))
        << "the web remote does not answer";
  }

  std::string token() const {
    std::ifstream in(config.path / "org.korvane.korvane" / "web-token");
    std::string t;
    std::getline(in, t);
    return t;
  }

  std::string ws_target() const { return "/ws?k=" + token(); }

  // The web remote's log so far.
  std::string web_log() const {
    std::string all;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(config.path / "org.korvane.korvane" / "logs", error)) {
      if (entry.path().filename().string().starts_with("korvane-web.")) {
        std::ifstream in(entry.path());
        all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      }
    }
    return all;
  }

  bool logged(const std::string& text) const {
    return test_support::eventually([&] { return web_log().find(text) != std::string::npos; }, 10s);
  }

  test_support::TempFolder config{"korvane-web-remote"};
  std::optional<test_support::OwnedChild> engine_;
  std::optional<test_support::OwnedChild> web_;
};

}  // namespace test_web
