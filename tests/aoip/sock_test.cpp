// The link's socket helpers on real UDP sockets over loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aoip/sock.hpp"

namespace aoip::sock {
namespace {

Socket udp() { return Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

// Port 0 in `at` lets the kernel pick a free port, which the tests read back through local_port(),
// so no fixed port has to be free.
Socket bound_udp(const Endpoint& at) {
  Socket s = udp();
  const sockaddr_in a = to_sockaddr(at);
  // A fatal ASSERT needs a function returning void, so a failed bind is only recorded here and the
  // unbound socket still goes back to the caller.
  EXPECT_EQ(::bind(s.fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  return s;
}

// F_GETFD changes nothing and fails for a number that is not open. It asks about the number, not
// the socket, so a descriptor opened in between could reuse it and read as open.
bool open_fd(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Endpoints, TextByteOrderAndLoopback) {
  struct Case {
    Endpoint e;
    const char* text;
    bool loopback;
  };
  for (const Case& c : {Case{{0, 0}, "0.0.0.0:0", false}, Case{loopback(27416), "127.0.0.1:27416", true},
                        Case{{0x7FFFFFFE, 1}, "127.255.255.254:1", true}, Case{{0x7EFFFFFF, 2}, "126.255.255.255:2", false},
                        Case{{0x80000001, 3}, "128.0.0.1:3", false}, Case{{0x0A010203, 65535}, "10.1.2.3:65535", false},
                        Case{{0xFFFFFFFF, 9}, "255.255.255.255:9", false}}) {
    EXPECT_EQ(to_string(c.e), c.text);
    EXPECT_EQ(is_loopback(c.e), c.loopback) << c.text;
    // The socket address is in network order: the system's own text of it matches ours.
    const sockaddr_in a = to_sockaddr(c.e);
    EXPECT_EQ(a.sin_family, AF_INET);
    char address[INET_ADDRSTRLEN];
    ASSERT_TRUE(::inet_ntop(AF_INET, &a.sin_addr, address, sizeof address));
    EXPECT_EQ(std::string(address) + ':' + std::to_string(ntohs(a.sin_port)), c.text);
    EXPECT_EQ(from_sockaddr(a), c.e) << c.text;
  }
}

TEST(Sockets, OwnTheirDescriptorThroughMovesAndCloseItOnce) {
  Socket first = udp();
  const int fd = first.fd();
  ASSERT_TRUE(first);
  Socket moved(std::move(first));
  // The moved-from socket has to be empty, or both destructors would close the same number.
  EXPECT_FALSE(first);
  EXPECT_EQ(moved.fd(), fd);

  Socket other = udp();
  const int replaced = other.fd();
  other = std::move(moved);  // the descriptor it held is closed
  EXPECT_EQ(other.fd(), fd);
  EXPECT_FALSE(open_fd(replaced));
  Socket& same = other;
  // An assignment that closed its own descriptor before taking the other's would lose it here,
  // where both are the same object.
  other = std::move(same);
  EXPECT_EQ(other.fd(), fd);
  EXPECT_TRUE(open_fd(fd));
  {
    Socket dropped = std::move(other);
  }
  EXPECT_FALSE(open_fd(fd));
}

TEST(Sockets, LocalPortIsTheBoundOneAndZeroOtherwise) {
  EXPECT_EQ(Socket().local_port(), 0);
  // This socket is open but was never bound, so it has no port yet; the default Socket above has
  // no open descriptor at all.
  EXPECT_EQ(udp().local_port(), 0);
  EXPECT_NE(bound_udp(loopback(0)).local_port(), 0);
}

TEST(Sockets, ADatagramSentReachesItsEndpointAndAReceiveWaitsAtMostItsTimeout) {
  Socket receiver = bound_udp(loopback(0));
  // Binding the sender as well gives it a known port, which is compared below with the source
  // address of the datagram.
  Socket sender = bound_udp(loopback(0));
  const std::vector<std::uint8_t> bytes{1, 2, 3, 250};
  ASSERT_TRUE(send_to(sender, bytes, loopback(receiver.local_port())));

  std::array<std::uint8_t, 16> got{};
  sockaddr_in from{};
  socklen_t len = sizeof from;
  // Two seconds bound the wait, so a lost datagram fails the test instead of hanging it.
  ASSERT_TRUE(set_receive_timeout(receiver, 2'000'000'000));
  const ssize_t n = ::recvfrom(receiver.fd(), got.data(), got.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  // This has to be fatal: with n at -1 the range built below would end before it begins.
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + n), bytes);
  EXPECT_EQ(from_sockaddr(from), loopback(sender.local_port()));

  struct Case {
    std::int64_t ns;
    long sec, usec;
  };
  // A time-out of 0 would wait for ever: it becomes the shortest the system has.
  for (const Case& c : {Case{0, 0, 1}, Case{-5, 0, 1}, Case{1'500'000'000, 1, 500'000}, Case{250'000, 0, 250}}) {
    ASSERT_TRUE(set_receive_timeout(receiver, c.ns));
    timeval set{};
    socklen_t size = sizeof set;
    ASSERT_EQ(::getsockopt(receiver.fd(), SOL_SOCKET, SO_RCVTIMEO, &set, &size), 0);
    EXPECT_EQ(set.tv_sec, c.sec) << c.ns;
    EXPECT_GE(set.tv_usec, c.usec) << c.ns;  // the kernel keeps it in its own ticks, never shorter
    // The margin leaves room for rounding up to one tick: with ticks of 10 ms, 1 µs reads back as
    // 10'000, just below the limit of 10'001.
    EXPECT_LT(set.tv_usec, c.usec + 10'000) << c.ns;
  }
  // The only datagram was taken above, so the queue is empty and the receive below can end only by
  // its time-out.
  ASSERT_TRUE(set_receive_timeout(receiver, 0));
  EXPECT_EQ(::recv(receiver.fd(), got.data(), got.size(), 0), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

TEST(Sockets, ErrorsComeBackAsTheSystemsCodes) {
  const Socket closed;
  const std::vector<std::uint8_t> bytes{1};
  const auto sent = send_to(closed, bytes, loopback(9));
  ASSERT_FALSE(sent);
  // Equality of error codes compares the category as well as the number, so EBADF in the generic
  // category would not pass.
  EXPECT_EQ(sent.error(), std::error_code(EBADF, std::system_category()));
  const auto timeout = set_receive_timeout(closed, 1000);
  ASSERT_FALSE(timeout);
  EXPECT_EQ(timeout.error(), std::error_code(EBADF, std::system_category()));
}

}  // namespace
}  // namespace aoip::sock
