#include "brasklink/clock_end.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brasklink::clock_end {

std::uint32_t nonce() {
  std::uint32_t n = 0;
  ssize_t got;
  while ((got = getrandom(&n, sizeof n, 0)) < 0 && errno == EINTR) {}
  // The kernel's generator does not fail for four bytes once seeded; if it ever does, no
  // predictable number may stand in.
  if (got != ssize_t(sizeof n)) throw std::runtime_error(std::strerror(errno));
  return n;
}

}  // namespace brasklink::clock_end
