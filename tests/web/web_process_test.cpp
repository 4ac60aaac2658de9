// The web remote as a browser meets it: a real web remote and engine in the test's own network
// namespace, reached over loopback with raw HTTP and WebSocket clients.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/read_until.hpp>

#include "src/web/beacon.hpp"
#include "src/web/fetch.hpp"
#include "tests/web/remote_process.hpp"

namespace test_web {
namespace {

using WebRemote = RemoteTest;

TEST_F(WebRemote, RoutesAndGuard) {
  start_web();
  const auto version = get("/version", "Host: 192.168.1.20:27431\r\nAccept-Encoding: gzip\r\n");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200u);
  EXPECT_EQ(version->body, "9");
  EXPECT_FALSE(version->has("content-encoding"));
  EXPECT_EQ(version->header("x-content-type-options"), "nosniff");
  EXPECT_EQ(version->header("content-security-policy"), "frame-ancestors 'none'");

  const auto manifest = get("/manifest.json", "Host: studio\r\nAccept-Encoding: br, gzip;q=0.5\r\n");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->header("content-type"), "application/manifest+json");
  EXPECT_EQ(manifest->header("content-encoding"), "gzip");

  const auto icon = get("/icon.png", "Host: studio\r\nAccept-Encoding: gzip\r\n");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->header("content-type"), "image/png");
  EXPECT_FALSE(icon->has("content-encoding"));
  ASSERT_GT(icon->body.size(), 24u);
  EXPECT_EQ(icon->body.substr(1, 3), "PNG");
  EXPECT_EQ(icon->body.substr(16, 8), std::string("\0\0\x04\0\0\0\x04\0", 8));  // 1024 x 1024

  const auto settings = get("/settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200u);
  EXPECT_NE(settings->body.find("<title>Korvane</title>"), std::string::npos);
  EXPECT_EQ(get("/a/../b")->status, 404u);
  EXPECT_EQ(get("/missing.css")->body, "");

  // Refused before any route: a foreign name, an Origin that is not the Host.
  EXPECT_EQ(get("/version", "Host: korvane.example.com\r\n")->status, 403u);
  EXPECT_EQ(get("/version", "Host: studio.local\r\nOrigin: http://evil.local\r\n")->status, 403u);
  EXPECT_EQ(get("/version", "Host: studio.local:27431\r\nOrigin: http://studio.local:27431\r\n")->status,
            200u);
  EXPECT_EQ(get("/version", "Host: studio.local:27431\r\nOrigin: null\r\n")->status, 403u);
  // The WebSocket route wants a Host even where the guard lets a request without one pass.
  EXPECT_EQ(request("GET /version HTTP/1.0\r\n\r\n")->status, 200u);
  EXPECT_EQ(request("GET /ws HTTP/1.0\r\n\r\n")->status, 403u);

  const auto post =
      request("POST /version HTTP/1.1\r\nHost: studio\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(post->status, 405u);
  EXPECT_NE(post->header("allow").find("GET"), std::string::npos);
  const auto head = request("HEAD /version HTTP/1.1\r\nHost: studio\r\nConnection: close\r\n\r\n", true);
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->header("content-length"), "1");
  // A plain GET of the WebSocket route is no handshake.
  EXPECT_EQ(get("/ws?k=" + token())->status, 400u);
}

TEST_F(WebRemote, TokenPlacesAndConnectAttempts) {
  start_engine();
  start_web();
  // Without the token, or with a wrong one: 403, and neither a connect token nor a place is spent.
  for (const std::string target : {"/ws", "/ws?k=", "/ws?k=AAAAAAAAAAAAAAAAAAAAAA", "/ws?x=1"}) {
    const auto refused = Browser::open(target);
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(refused.error(), 403u) << target;
  }
  const auto first = std::chrono::steady_clock::now();
  int attempts = 0;
  std::vector<std::unique_ptr<Browser>> browsers;
  for (int i = 0; i < 8; ++i) {
    auto b = Browser::open(ws_target());
    ++attempts;
    ASSERT_TRUE(b) << "browser " << i << ": " << b.error();
    const auto hello = (*b)->read_until("Hello(");
    ASSERT_TRUE(hello) << "browser " << i;
    browsers.push_back(std::move(*b));
  }
  {
    auto ninth = Browser::open(ws_target());
    ++attempts;
    ASSERT_TRUE(ninth);
    EXPECT_FALSE((*ninth)->read());
    EXPECT_EQ((*ninth)->reason().code, 1013);
    EXPECT_EQ((*ninth)->reason().reason, "Too many remotes");
  }
  browsers.back()->close();
  browsers.pop_back();
  ASSERT_TRUE(logged("web: a browser left"));
  {
    auto next = Browser::open(ws_target());
    ++attempts;
    ASSERT_TRUE(next);
    EXPECT_TRUE((*next)->read_until("Hello("));  // the place came back
  }
  // The burst of 16 holds whatever the refused attempts above did, refilled at 5 a second. The
  // attempts go out 16 side by side (with the 7 browsers held, fewer than the 32 connections one
  // address may hold), wave after wave, so that a slow machine still spends faster than the refill.
  int refused = 0;
  while (refused == 0 && std::chrono::steady_clock::now() - first < 60s) {
    std::vector<std::future<std::expected<std::unique_ptr<Browser>, unsigned>>> wave;
    for (int i = 0; i < 16; ++i)
      wave.push_back(std::async(std::launch::async, [target = ws_target()] { return Browser::open(target); }));
    for (auto& f : wave) {
      const auto b = f.get();
      if (b)
        ++attempts;
      else if (b.error() == 503u)
        ++refused;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  ASSERT_GT(refused, 0);
  EXPECT_GE(attempts, 16);
  EXPECT_LE(attempts, 16 + 5 * seconds + 1) << seconds << " s";

  // A peer that keeps presenting wrong tokens is turned away for a while, right token or not.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Browser::open("/ws?k=wrong").error(), 403u);
  EXPECT_EQ(Browser::open(ws_target()).error(), 403u);
}

// A token that can be neither read nor made (a folder in its place) leaves the remote serving,
// every browser refused and the reason logged once.
TEST_F(WebRemote, UnreadableTokenRefusesEveryBrowser) {
  std::filesystem::create_directories(config.path / "org.korvane.korvane" / "web-token");
  start_web();
  EXPECT_EQ(get("/settings")->status, 200u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Browser::open("/ws?k=AAAAAAAAAAAAAAAAAAAAAA").error(), 503u);
  ASSERT_TRUE(logged("no pairing token (")) << web_log();
  const std::string log = web_log();
  const auto first = log.find("web: no pairing token, no browser is admitted: ");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("is not a file", first), std::string::npos) << log;
  EXPECT_EQ(log.find("web: no pairing token, no browser is admitted", first + 1), std::string::npos);
}

TEST_F(WebRemote, StartShowsFramesAndShutdownEndsOnlyItsBrowser) {
  start_engine();
  start_web();
  auto a = Browser::open(ws_target());
  auto b = Browser::open(ws_target());
  ASSERT_TRUE(a && b);
  const auto state = (*a)->read_until("State(");
  ASSERT_TRUE(state);
  EXPECT_NE(state->find("status:\"Stopped\""), std::string::npos);

  ASSERT_TRUE((*a)->write("Start"));
  const auto running = (*a)->read_until("Delta(ack:1,delta:Run(");
  ASSERT_TRUE(running);
  EXPECT_NE(running->find("running:true"), std::string::npos);
  ASSERT_TRUE((*b)->read_until("Frames((transfer:Some("));

  ASSERT_TRUE((*a)->write("Shutdown"));
  ASSERT_TRUE(logged("web: a browser closed: \"Shutdown\" isn't passed on"));
  EXPECT_TRUE((*a)->ends());
  // The engine and the other browser carry on.
  ASSERT_TRUE((*b)->read_until("Frames((transfer:Some("));
  auto c = Browser::open(ws_target());
  ASSERT_TRUE(c);
  EXPECT_TRUE((*c)->read_until("Hello("));
}

TEST_F(WebRemote, BrowserFaultsEndItsConnection) {
  start_engine();
  start_web();
  const struct {
    std::string text;
    std::string reason;
  } faults[] = {
      {"Stop\nStart", "a frame of several lines"},
      {"start", "\"start\" isn't passed on"},
      {"Edit(" + std::string(1 << 20, 'x'), "a line over 1 MiB"},
  };
  for (const auto& f : faults) {
    auto b = Browser::open(ws_target());
    ASSERT_TRUE(b);
    ASSERT_TRUE((*b)->write(f.text));
    EXPECT_TRUE((*b)->ends()) << f.reason;
    EXPECT_TRUE(logged("web: a browser closed: " + f.reason)) << f.reason;
  }

  // A flood of light commands overdraws the browser's own bucket; the others are untouched.
  auto calm = Browser::open(ws_target());
  auto flood = Browser::open(ws_target());
  ASSERT_TRUE(calm && flood);
  for (int i = 0; i < 1000 && (*flood)->write("SetDelay(0.0)"); ++i) {}
  ASSERT_TRUE(logged("web: a browser closed: over the command rate"));
  EXPECT_TRUE((*flood)->ends());
  ASSERT_TRUE((*calm)->write("SetDelay(2.5)"));
  EXPECT_TRUE((*calm)->read_until("Delta(ack:1,delta:Settings("));
}

// Frames that break the WebSocket protocol end their connection with the protocol error in
// the log, sent after a handshake made by hand.
TEST_F(WebRemote, ProtocolErrorsAreLoggedAsSuch) {
  start_engine();
  start_web();
  const std::string mask = std::string("\x01\x02\x03\x04", 4);
  const struct {
    std::string name;
    std::string frame;
  } faults[] = {
      {"reserved bits", std::string("\xc1\x80", 2) + mask},
      {"oversized control frame", std::string("\x89\xfe\x00\x7e", 4) + mask + std::string(126, 'p')},
      {"fragmented ping", std::string("\x09\x80", 2) + mask},
      {"lone continuation", std::string("\x80\x80", 2) + mask},
      {"2^63 length", std::string("\x82\xff\x80\x00\x00\x00\x00\x00\x00\x00", 10) + mask},
  };
  for (const auto& f : faults) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), web::PAGE_PORT));
    limit_reads(socket);
    asio::write(socket, asio::buffer("GET " + ws_target() +
                                     " HTTP/1.1\r\nHost: studio.local\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
    std::string head;
    asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n");
    ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << f.name << ": " << head;
    asio::write(socket, asio::buffer(f.frame));
    // The server answers with its close frame and drops the connection.
    boost::system::error_code error;
    std::array<char, 4096> rest{};
    while (!error) socket.read_some(asio::buffer(rest), error);
    EXPECT_NE(error, asio::error::would_block) << f.name << ": the connection stays";
  }
  ASSERT_TRUE(logged("web: a browser closed: ")) << web_log();
  EXPECT_TRUE(test_support::eventually(
      [&] {
        const std::string log = web_log();
        std::size_t closed = 0;
        for (auto at = log.find("web: a browser closed: "); at != std::string::npos;
             at = log.find("web: a browser closed: ", at + 1))
          ++closed;
        return closed == std::size(faults);
      },
      10s))
      << web_log();
  EXPECT_EQ(web_log().find("Operation canceled"), std::string::npos) << web_log();
}

TEST_F(WebRemote, TheEnginesEndReachesEveryBrowserThenEndsIt) {
  start_engine();
  start_web();
  auto a = Browser::open(ws_target());
  auto b = Browser::open(ws_target());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->read_until("State(") && (*b)->read_until("State("));
  ASSERT_EQ(::kill(engine_->pid(), SIGTERM), 0);
  // The engine's last change is forwarded before the connection ends.
  EXPECT_TRUE((*a)->read_until("Delta(ack:0,delta:Stopping"));
  EXPECT_TRUE((*b)->read_until("Delta(ack:0,delta:Stopping"));
  EXPECT_TRUE((*a)->ends());
  EXPECT_TRUE(logged("web: a browser closed: the engine went away"));
}

TEST_F(WebRemote, NoEngineDropsTheBrowser) {
  start_web();
  auto b = Browser::open(ws_target());
  ASSERT_TRUE(b);
  EXPECT_FALSE((*b)->read());
  EXPECT_NE((*b)->ended(), websocket::error::closed);  // dropped, no close frame
  EXPECT_TRUE(logged("web: a browser closed: no engine: "));
}

TEST_F(WebRemote, ChildEndsWithItsInputAndATakenPortIsCodeThree) {
  {
    auto spawned =
        engine::supervisor::spawn(KORVANE, {"--web", "--child"}, engine::supervisor::Stdio::input_piped);
    ASSERT_TRUE(spawned) << spawned.error();
    test_support::OwnedChild child(std::move(*spawned));
    ASSERT_TRUE(test_support::eventually([] { return get("/version").has_value(); }));
    child.close_pipe();
    const auto end = test_engine::ended(child);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 0);
  }
  asio::io_context io;
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::any(), web::PAGE_PORT));
  auto spawned = engine::supervisor::spawn(KORVANE, {"--web"}, engine::supervisor::Stdio::output_piped);
  ASSERT_TRUE(spawned) << spawned.error();
  test_support::OwnedChild child(std::move(*spawned));
  const auto end = test_engine::ended(child);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 3);
  const std::string log = web_log();
  EXPECT_NE(log.find("web: port 27431 unavailable ("), std::string::npos);
  EXPECT_NE(log.find("), retrying"), std::string::npos);
}

TEST_F(WebRemote, BeaconArrivesEverySecond) {
  // A LAN of two veth ends: the beacon goes to 255.255.255.255 and to the LAN's broadcast address.
  ASSERT_EQ(
      std::system("ip link add kv0 type veth peer name kv1 && ip addr add 192.168.7.1/24 brd + dev kv0 && "
                  "ip link set kv0 up && ip link set kv1 up"),
      0);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(web::BEACON_PORT);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  timeval limit{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  start_web();
  const std::string expected = web::beacon_text(web::host_name());
  // A pass sends one datagram per target back to back; passes are a second apart. Datagrams
  // closer than half a period belong to one pass.
  std::vector<std::chrono::steady_clock::time_point> passes;
  auto last = std::chrono::steady_clock::time_point{};
  while (passes.size() < 4) {
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << "no beacon within 3 s";
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);
    const auto now = std::chrono::steady_clock::now();
    if (passes.empty() || now - last > 500ms) passes.push_back(now);
    last = now;
  }
  ::close(fd);
  // The passes keep to a schedule: a pass woken late on a busy machine does not delay the ones after
  // it, so three periods span about three seconds.
  const auto span = passes.back() - passes.front();
  EXPECT_GT(span, 2500ms);
  EXPECT_LT(span, 3500ms);
  EXPECT_NE(expected.find("\"port\":27431,\"version\":\"9\"}"), std::string::npos);
}

}  // namespace
}  // namespace test_web

namespace test_web {
namespace {

sockaddr_storage loopback(unsigned short port) {
  sockaddr_storage address{};
  auto& in = reinterpret_cast<sockaddr_in&>(address);
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

TEST_F(WebRemote, FetchAsksTheLocalRemote) {
  start_web();
  EXPECT_EQ(web::fetch(loopback(web::PAGE_PORT), "/version"), "9");
  EXPECT_FALSE(web::fetch(loopback(web::PAGE_PORT), "/missing.css"));   // 404
  EXPECT_FALSE(web::fetch(loopback(web::PAGE_PORT + 10), "/version"));  // nobody listens

  // A 200 whose head never ends is no answer.
  asio::io_context io;
  tcp::acceptor server(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::jthread answer([&server] {
    auto peer = server.accept();
    asio::write(peer, asio::buffer(std::string_view("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n9")));
  });
  EXPECT_FALSE(web::fetch(loopback(server.local_endpoint().port()), "/version"));
  answer.join();

  // Invalid UTF-8 in the body is replaced, a sequence cut at the end included.
  std::jthread invalid([&server] {
    auto peer = server.accept();
    std::string head;
    asio::read_until(peer, asio::dynamic_buffer(head), "\r\n\r\n");
    asio::write(peer, asio::buffer(std::string_view("HTTP/1.0 200 OK\r\n\r\n9\xff\xe2\x82\xac\xe2\x82")));
  });
  EXPECT_EQ(web::fetch(loopback(server.local_endpoint().port()), "/version"), "9\ufffd\u20ac\ufffd");
}

}  // namespace
}  // namespace test_web
