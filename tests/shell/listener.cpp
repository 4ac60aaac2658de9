/*
 * Finds this process's own listening IPv4 sockets by walking its open descriptors, so tests can
 * look up a server's port or break its listener without help from the server.
 */
#include "tests/shell/listener.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace shell_test {

namespace {

// The port a descriptor listens on, as IPv4; none for anything else.
std::optional<std::uint16_t> listening_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  int listening = 0;
  socklen_t flag_length = sizeof listening;
  // SO_ACCEPTCONN tells a listening socket from a connected or merely bound one. A descriptor that
  // is no socket already fails at getsockname.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
      getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening) {
    return ntohs(address.sin_port);
  }
  return std::nullopt;
}

void for_each_listener(const std::function<void(int fd, std::uint16_t port)>& visit) {
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (auto port = listening_port(fd)) visit(fd, *port);
  }
  closedir(dir);
}

}  // namespace

int listener_fd(std::uint16_t port) {
  int found = -1;
  for_each_listener([&](int fd, std::uint16_t p) {
    if (p == port) found = fd;
  });
  return found;
}

std::vector<std::uint16_t> listening_ports() {
  std::vector<std::uint16_t> ports;
  for_each_listener([&](int, std::uint16_t port) { ports.push_back(port); });
  return ports;
}

bool break_listener(std::uint16_t port) {
  int fd = listener_fd(port);
  // shutdown stops the listening but leaves the descriptor open, so its owner still holds a valid
  // number. An unknown port gives false.
  return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0;
}

}  // namespace shell_test
