// Browsers following a run: a phone on a slow link skips frames and still answers the heartbeat
// in time, and a browser that breaks the protocol and resets its connection at once has its fault
// named. A real engine and web remote in the test's own network namespace, with raw WebSocket
// clients on loopback.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/web/web.hpp"
#include "tests/web/remote_process.hpp"

namespace test_web {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view HEARTBEAT_ANSWER = "pong 1 30 2";
constexpr std::string_view LIVE_FRAME = "Frames(";

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// A browser on a plain socket: the handshake and the frames by hand, so that the test decides
// how fast it reads, how large its receive buffer is and how it leaves.
class RawBrowser {
 public:
  struct Frame {
    unsigned opcode = 0;
    std::string payload;
  };

  // Connected and switched to WebSocket on `target`, or the handshake's status (0: no answer).
  static std::expected<std::unique_ptr<RawBrowser>, unsigned> open(const std::string& target,
                                                                   int receive_buffer = 0) {
    auto b = std::unique_ptr<RawBrowser>(new RawBrowser());
    b->fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before the connection, so that the window offered from the start is this small.
    if (receive_buffer > 0)
      ::setsockopt(b->fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const int on = 1;
    ::setsockopt(b->fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(web::PAGE_PORT);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    b->opened_ = Clock::now();
    if (::connect(b->fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
      return std::unexpected(0u);
    if (!b->send_all("GET " + target +
                     " HTTP/1.1\r\nHost: studio.local\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"))
      return std::unexpected(0u);
    std::size_t end = std::string::npos;
    while ((end = b->in_.find("\r\n\r\n")) == std::string::npos) {
      if (!b->receive(Clock::now() + READ_LIMIT, 4096)) return std::unexpected(0u);
    }
    const std::string head = b->in_.substr(0, end);
    b->in_.erase(0, end + 4);
    if (!head.starts_with("HTTP/1.1 101")) {
      const auto space = head.find(' ');
      return std::unexpected(static_cast<unsigned>(std::atoi(head.c_str() + space + 1)));
    }
    return b;
  }

  ~RawBrowser() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The next whole frame already received, if any.
  std::optional<Frame> frame() {
    if (in_.size() < 2) return std::nullopt;
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
    std::size_t header = 2;
    std::uint64_t length = byte(1) & 0x7F;
    if (length == 126) {
      header = 4;
      if (in_.size() < header) return std::nullopt;
      length = (byte(2) << 8) | byte(3);
    } else if (length == 127) {
      header = 10;
      if (in_.size() < header) return std::nullopt;
      length = 0;
      for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
    }
    if (in_.size() < header + length) return std::nullopt;
    Frame f{byte(0) & 0x0Fu, in_.substr(header, length)};
    in_.erase(0, header + length);
    return f;
  }

  // Reads at most `most` bytes that arrive by `until`; false once the connection has ended.
  bool receive(Clock::time_point until, std::size_t most) {
    pollfd p{fd_, POLLIN, 0};
    const auto left = std::max<long long>(0, ms(until - Clock::now()));
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return !ended_;
    std::string chunk(most, '\0');
    const ssize_t n = ::recv(fd_, chunk.data(), most, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ended_ = true;
      return false;
    }
    if (n > 0) in_.append(chunk.data(), static_cast<std::size_t>(n));
    return true;
  }

  // The next whole frame by `until`; none when the connection ended or the time passed.
  std::optional<Frame> next(Clock::time_point until) {
    for (;;) {
      if (auto f = frame()) return f;
      if (Clock::now() >= until || !receive(until, 1 << 16)) return std::nullopt;
    }
  }

  // One frame from the client, masked with a zero key as a client must mask.
  bool send(unsigned opcode, std::string_view payload) {
    std::string f(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
      f += static_cast<char>(0x80 | payload.size());
    } else {
      f += static_cast<char>(0x80 | 126);
      f += static_cast<char>(payload.size() >> 8);
      f += static_cast<char>(payload.size() & 0xFF);
    }
    f += std::string(4, '\0');
    f += payload;
    return send_all(f);
  }

  // Answers what the page answers: a ping with its pong, the text "ping" with a heartbeat.
  bool answer(const Frame& f) {
    if (f.opcode == 0x9) return send(0xA, f.payload);
    if (f.opcode == 0x1 && f.payload == "ping") return send(0x1, HEARTBEAT_ANSWER);
    return true;
  }

  bool send_all(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Leaves with a reset: a close with no lingering sends RST rather than FIN.
  void reset() {
    const linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }

  bool ended() const { return ended_; }
  // Before the handshake was sent, so before the server's pump started.
  Clock::time_point opened() const { return opened_; }

 private:
  RawBrowser() = default;
  int fd_ = -1;
  std::string in_;
  bool ended_ = false;
  Clock::time_point opened_;
};

// A raw browser admitted on `target` (its first text came) within `limit`, trying again while
// connect attempts are limited or every place is held.
std::unique_ptr<RawBrowser> admitted(const std::string& target, std::chrono::milliseconds limit,
                                     int receive_buffer = 0) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (auto b = RawBrowser::open(target, receive_buffer)) {
      const auto first = (*b)->next(Clock::now() + READ_LIMIT);
      if (first && first->opcode == 0x1 && first->payload.starts_with("Hello(")) return std::move(*b);
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// The statistics lines logged for browser `n`.
std::vector<std::string> statistics_of(const std::string& log, int n) {
  std::vector<std::string> lines;
  const std::regex line("web: browser " + std::to_string(n) + ": [^\n]*");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    lines.push_back(it->str());
  return lines;
}

long long worst_ping_ms(const std::string& statistics) {
  std::smatch m;
  return std::regex_search(statistics, m, std::regex("worst ping (\\d+) ms")) ? std::stoll(m[1]) : -1;
}

using Following = RemoteTest;

// A phone behind a slow link: a 64 kB receive buffer, read at 250 kB/s while frames of about
// 53 kB come 30 times a second. It is shown the newest frames it can take, the others are
// replaced, and its heartbeat answers are never late by a second. Takes 45 s.
TEST_F(Following, ASlowPhoneSkipsFramesAndAnswersTheHeartbeatInTime) {
  constexpr int RECEIVE_BUFFER = 64 * 1024;
  constexpr double READ_RATE = 250e3;  // bytes per second
  constexpr auto READ_EVERY = 5ms;
  constexpr std::size_t LARGEST_READ = 16 * 1024;
  constexpr auto FOLLOW = 45s;
  constexpr auto LATE = 1s;
  start_engine();
  start_web();

  // The slow phone first, so that its statistics are logged as browser 1's.
  auto slow = admitted(ws_target(), 20s, RECEIVE_BUFFER);
  ASSERT_TRUE(slow);
  auto fast = Browser::open(ws_target());
  ASSERT_TRUE(fast);
  std::atomic<bool> stop{false};
  std::jthread fast_reader([&] {
    while (!stop) {
      const auto text = (*fast)->next();
      if (!text || (*text == "ping" && !(*fast)->write(std::string(HEARTBEAT_ANSWER)))) return;
    }
  });
  ASSERT_TRUE(slow->send(0x1, "Start"));

  const auto began = Clock::now();
  long frames = 0;
  int pings = 0;
  Clock::duration latest{};
  double read = 0;
  for (auto tick = began; Clock::now() < began + FOLLOW && !slow->ended(); tick += READ_EVERY) {
    std::this_thread::sleep_until(tick);
    // Reads at the link's rate, whatever this thread's own delays: what it missed it reads next.
    const double allowed = READ_RATE * std::chrono::duration<double>(Clock::now() - began).count() - read;
    if (allowed >= 1) {
      if (!slow->receive(Clock::now(), std::min(LARGEST_READ, static_cast<std::size_t>(allowed)))) break;
    }
    while (auto f = slow->frame()) {
      read += static_cast<double>(f->payload.size());
      if (f->opcode == 0x1 && f->payload.starts_with(LIVE_FRAME)) ++frames;
      if (f->opcode == 0x9 && f->payload.size() == 8) {
        // The ping carries the microseconds since the server's pump started, after this
        // browser opened its connection: how late it arrives, at most.
        std::uint64_t sent_us = 0;
        for (const char c : f->payload) sent_us = (sent_us << 8) | static_cast<unsigned char>(c);
        const auto late = Clock::now() - slow->opened() - std::chrono::microseconds(sent_us);
        latest = std::max(latest, std::chrono::duration_cast<Clock::duration>(late));
        ++pings;
      }
      ASSERT_TRUE(slow->answer(*f));
    }
  }
  const auto followed = Clock::now() - began;
  stop = true;
  (*fast)->close();
  fast_reader.join();

  std::cout << "slow phone: " << static_cast<double>(frames) * 1000.0 / static_cast<double>(ms(followed))
            << " frames/s received, " << pings << " pings, the latest " << ms(latest) << " ms late\n";
  const std::string log = web_log();
  for (const auto& line : statistics_of(log, 1)) std::cout << line << '\n';
  EXPECT_FALSE(slow->ended()) << "the slow phone was dropped after " << ms(followed) << " ms\n" << log;
  EXPECT_GE(followed, FOLLOW);
  EXPECT_GE(pings, 10);
  EXPECT_LT(latest, LATE);
  // 250 kB/s takes a frame of 53 kB about 4 times a second.
  EXPECT_GE(static_cast<double>(frames), 2.0 * std::chrono::duration<double>(FOLLOW).count());
  for (const auto& line : statistics_of(log, 1)) EXPECT_LT(worst_ping_ms(line), ms(LATE)) << line;
  EXPECT_EQ(count(log, "web: a browser closed: "), 0u) << log;
}

// A browser sends a frame that breaks the protocol and resets its connection at once, before
// the server's close frame can reach it: the fault the server read first is named, every try.
TEST_F(Following, ABadFrameThenAResetIsNamedEveryTry) {
  constexpr int TRIES = 30;
  const std::string fault = "web: a browser closed: The WebSocket frame was unmasked";
  start_engine();
  start_web();
  for (int i = 0; i < TRIES; ++i) {
    auto b = admitted(ws_target(), 30s);
    ASSERT_TRUE(b) << "try " << i;
    ASSERT_TRUE(b->send_all(std::string("\x81\x04Stop", 6)));
    b->reset();
    // One browser at a time: each try's line is its own.
    ASSERT_TRUE(test_support::eventually(
        [&] { return count(web_log(), "web: a browser ") >= static_cast<std::size_t>(i + 1); }, 10s))
        << "try " << i;
  }
  const std::string log = web_log();
  EXPECT_EQ(count(log, fault), static_cast<std::size_t>(TRIES)) << log;
  EXPECT_EQ(count(log, "web: a browser left"), 0u) << log;
}

}  // namespace
}  // namespace test_web
