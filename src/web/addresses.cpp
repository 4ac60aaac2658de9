/*
 * Turns the interface list into page links. Addresses are filtered, sorted and compared as
 * host-order integers and become text only at the end.
 */
#include "src/web/addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "src/web/ports.hpp"

namespace web {

namespace {

bool usable(std::uint32_t address) {
  const bool loopback = (address >> 24) == 127;
  const bool link_local = (address >> 16) == 0xA9FE;
  return !loopback && !link_local;
}

}  // namespace

std::vector<std::string> addresses() {
  std::vector<std::uint32_t> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      // An interface may have no address at all, so the null test has to come before the family is
      // read.
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      const std::uint32_t address = ntohl(in->sin_addr.s_addr);
      if (usable(address)) found.push_back(address);
    }
    ::freeifaddrs(list);
  }
  // unique drops only neighbouring duplicates, so the sort must come first.
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());

  std::vector<std::string> pages;
  pages.reserve(found.size());
  for (const std::uint32_t a : found) {
    pages.push_back(fmt::format("http://{}.{}.{}.{}:{}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF,
                                PAGE_PORT));
  }
  return pages;
}

}  // namespace web
