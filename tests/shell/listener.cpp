#include "tests/shell/listener.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace shell_test {

int listener_fd(std::uint16_t port) {
  DIR* dir = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening) {
      found = fd;
    }
  }
  closedir(dir);
  return found;
}

bool break_listener(std::uint16_t port) {
  int fd = listener_fd(port);
  return fd >= 0 && shutdown(fd, SHUT_RDWR) == 0;
}

}  // namespace shell_test
