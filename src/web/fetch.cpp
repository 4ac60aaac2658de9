/*
 * Gets one page with a plain HTTP GET, blocking the calling thread. The socket itself is
 * non-blocking, and waiting is done in poll through wait_for, so that each step has a time limit.
 * fetch connects, sends, reads until the server closes, then checks the status and returns the
 * body. Failures of every kind, a status other than 200 included, come back as an empty optional
 * without a cause.
 */
#include "src/web/fetch.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "src/kvn/unicode.hpp"
#include "src/web/fd.hpp"

namespace web {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto CONNECT_TIME = 300ms;
constexpr auto READ_TIME = 700ms;
constexpr auto WHOLE_TIME = 2s;
constexpr std::size_t LARGEST_ANSWER = 1u << 20;

// Waits for `events` at most `limit`; false on time-out or error.
bool wait_for(int fd, short events, Clock::duration limit) {
  pollfd p{fd, events, 0};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  for (;;) {
    // The limit is negative once the deadline has passed, and poll would take a negative time as
    // "wait for ever"; 0 only looks.
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(ms, 0)));
    if (n < 0 && errno == EINTR) continue;
    // poll also reports errors and hang-ups, so true means that the next call won't wait, not that
    // it will succeed.
    return n > 0;
  }
}

std::string host_text(const sockaddr_storage& address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text.data(), text.size());
    // The brackets set the port's colon apart from those of the address, as in "[::1]:8080".
    return fmt::format("[{}]:{}", text.data(), ntohs(a.sin6_port));
  }
  const auto& a = reinterpret_cast<const sockaddr_in&>(address);
  ::inet_ntop(AF_INET, &a.sin_addr, text.data(), text.size());
  return fmt::format("{}:{}", text.data(), ntohs(a.sin_port));
}

}  // namespace

std::optional<std::string> fetch(const sockaddr_storage& address, std::string_view path) {
  // Taken before the connect, so the time spent connecting counts too.
  const auto deadline = Clock::now() + WHOLE_TIME;
  const Fd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::nullopt;
  const socklen_t size = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
    // attempt ends, whether it worked or not, so SO_ERROR has to tell which.
    if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, CONNECT_TIME)) return std::nullopt;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return std::nullopt;
  }

  // Under HTTP/1.0, without keep-alive, the server closes after its answer, so the end of the
  // stream marks the end of the body.
  const std::string request = fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", path, host_text(address));
  for (std::size_t sent = 0; sent < request.size();) {
    if (!wait_for(fd.get(), POLLOUT, std::min<Clock::duration>(READ_TIME, deadline - Clock::now())))
      return std::nullopt;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // by default ends the process.
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }

  std::string answer;
  std::array<char, 8192> chunk;
  for (;;) {
    // The shorter limit wins: 1.8 s after the start, this waits at most 200 ms, not 700.
    if (!wait_for(fd.get(), POLLIN, std::min<Clock::duration>(READ_TIME, deadline - Clock::now())))
      return std::nullopt;
    const ssize_t n = ::recv(fd.get(), chunk.data(), chunk.size(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    answer.append(chunk.data(), static_cast<std::size_t>(n));
    // Counts head and body together, and is checked for each chunk so that an endless answer can't
    // fill memory.
    if (answer.size() > LARGEST_ANSWER) return std::nullopt;
  }

  const auto end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return std::nullopt;
  // The status is the head's second word.
  const std::string_view head(answer.data(), end);
  const auto first_gap = head.find_first_of(" \t\r\n");
  if (first_gap == std::string_view::npos) return std::nullopt;
  const auto status_begin = head.find_first_not_of(" \t\r\n", first_gap);
  if (status_begin == std::string_view::npos) return std::nullopt;
  // For "HTTP/1.0 200 OK" the gap is at 8 and the status runs from 9 to 12. With nothing after the
  // status this is npos, and substr then takes the rest.
  const auto status_end = head.find_first_of(" \t\r\n", status_begin);
  if (head.substr(status_begin, status_end - status_begin) != "200") return std::nullopt;
  return kvn::detail::lossy_utf8(std::string_view(answer).substr(end + 4));
}

}  // namespace web
