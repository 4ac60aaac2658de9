// Clients that send their request heads slowly, from many addresses, or crowd in from one:
// the web remote cuts a slow head after 5 s, limits each address, and keeps answering others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/web/connections.hpp"
#include "tests/web/remote_process.hpp"

namespace test_web {
namespace {

using Clock = std::chrono::steady_clock;

// A blocking TCP connection to the web remote from `from` (any address of 127.0.0.0/8 is this
// namespace's loopback); -1 when it failed.
int connect_from(const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(web::PAGE_PORT);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has ended the connection: the end of its stream or a reset.
bool ended(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool send_text(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The answer's status line to a whole request sent on `fd`, empty when none came.
std::string answer(int fd) {
  if (!send_text(fd, "GET /version HTTP/1.1\r\nHost: studio.local\r\nConnection: close\r\n\r\n")) return {};
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[256];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return {};
  const std::string got(buffer, static_cast<std::size_t>(n));
  return got.substr(0, got.find('\r'));
}

// A head that never ends: the request line, then one header's value for ever.
char head_byte(std::size_t i) {
  static constexpr std::string_view START = "GET /version HTTP/1.1\r\nX-Slow: ";
  return i < START.size() ? START[i] : 'a';
}

using WebRemoteSlowClients = RemoteTest;

TEST_F(WebRemoteSlowClients, ASlowHeadIsCutAndOneAddressIsLimited) {
  start_web();
  {
    // One byte every 500 ms: well within any per-read limit, but the whole head is late.
    const int fd = connect_from("127.0.0.1");
    ASSERT_GE(fd, 0);
    const auto began = Clock::now();
    std::size_t sent = 0;
    while (!ended(fd) && Clock::now() - began < 20s) {
      const char c = head_byte(sent++);
      (void)::send(fd, &c, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(500ms);
    }
    const auto took = Clock::now() - began;
    ::close(fd);
    EXPECT_GE(took, 4s);
    EXPECT_LT(took, 10s) << "a slow head was let run past 5 s";
  }

  // One address holds at most its share; the others, and the held connections, are served.
  std::vector<int> crowd;
  for (std::size_t i = 0; i < web::MOST_PER_ADDRESS; ++i) {
    crowd.push_back(connect_from("127.0.0.9"));
    ASSERT_GE(crowd.back(), 0);
  }
  const int one_more = connect_from("127.0.0.9");
  ASSERT_GE(one_more, 0);
  EXPECT_EQ(answer(one_more), "");
  ::close(one_more);
  EXPECT_EQ(answer(crowd.front()), "HTTP/1.1 200 OK");
  const int other = connect_from("127.0.0.10");
  EXPECT_EQ(answer(other), "HTTP/1.1 200 OK");
  ::close(other);
  for (const int fd : crowd) ::close(fd);
  EXPECT_TRUE(logged("web: refused a connection from 127.0.0.9: too many connections from there"));
}

TEST_F(WebRemoteSlowClients, ThreeHundredSlowAddressesLeaveRoomForOthers) {
  start_engine();
  start_web();
  constexpr int ATTACKERS = 300;
  constexpr auto BYTE_EVERY = 2s;
  std::atomic<int> connected{0};
  std::atomic<int> cut{0};
  // Every attacker keeps one connection dribbling its head, and reconnects at once when cut.
  std::jthread attack([&](std::stop_token stop) {
    struct Attacker {
      std::string address;
      int fd = -1;
      std::size_t sent = 0;
    };
    std::vector<Attacker> attackers(ATTACKERS);
    for (int i = 0; i < ATTACKERS; ++i) {
      attackers[i].address = "127.0." + std::to_string(1 + (i + 1) / 256) + "." + std::to_string((i + 1) % 256);
    }
    auto next_byte = Clock::now();
    while (!stop.stop_requested()) {
      const bool tick = Clock::now() >= next_byte;
      if (tick) next_byte += BYTE_EVERY;
      int up = 0;
      for (auto& a : attackers) {
        if (a.fd >= 0 && ended(a.fd)) {
          ::close(a.fd);
          a.fd = -1;
          ++cut;
        }
        if (a.fd < 0) {
          a.fd = connect_from(a.address);
          a.sent = 0;
        }
        if (a.fd < 0) continue;
        ++up;
        if (tick || a.sent == 0) {
          const char c = head_byte(a.sent++);
          (void)::send(a.fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
      }
      connected = up;
      std::this_thread::sleep_for(50ms);
    }
    for (auto& a : attackers) {
      if (a.fd >= 0) ::close(a.fd);
    }
  });
  ASSERT_TRUE(test_support::eventually([&] { return connected == ATTACKERS; }, 20s)) << connected;

  // Polls over 12 s, past two rounds of cut heads.
  constexpr int POLLS = 120;
  int answered = 0;
  std::unique_ptr<Browser> browser;
  bool paired = false;
  for (int i = 0; i < POLLS; ++i) {
    const auto polled = get("/version");
    if (polled && polled->status == 200) ++answered;
    if (i == POLLS / 2) {
      auto b = Browser::open(ws_target());
      paired = b && (*b)->read_until("Hello(");
      if (b) browser = std::move(*b);
    }
    std::this_thread::sleep_for(100ms);
  }
  attack.request_stop();
  attack.join();
  std::cout << answered << " of " << POLLS << " polls answered; " << cut << " slow heads cut\n";
  EXPECT_GE(answered * 100, POLLS * 95);
  EXPECT_TRUE(paired) << "the paired browser did not connect";
  EXPECT_GE(cut, ATTACKERS) << "the slow heads were not cut";
}

}  // namespace
}  // namespace test_web
