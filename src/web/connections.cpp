#include "src/web/connections.hpp"

#include <sys/resource.h>

#include <algorithm>

#include <fmt/format.h>

namespace web {

namespace {
// Descriptors kept for what is not an HTTP connection: the browsers' engine connections, file
// reads, the beacon, logs and pipes.
constexpr rlim_t SPARE_DESCRIPTORS = 128;
}  // namespace

Connections::Ticket::~Ticket() {
  if (!counts_) return;
  const std::scoped_lock hold(counts_->lock);
  --counts_->all;
  const auto found = counts_->per_address.find(address_);
  if (--found->second == 0) counts_->per_address.erase(found);
}

std::expected<Connections::Ticket, std::string> Connections::admit(const boost::asio::ip::address_v4& peer) {
  const std::uint32_t address = peer.to_uint();
  const std::scoped_lock hold(counts_->lock);
  if (counts_->all >= most_) return std::unexpected("a connection: too many connections");
  std::size_t& from = counts_->per_address[address];
  if (from >= most_per_address_) {
    return std::unexpected(fmt::format("a connection from {}: too many connections from there", peer.to_string()));
  }
  ++from;
  ++counts_->all;
  return Ticket(counts_, address);
}

std::size_t connection_cap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return MOST_CONNECTIONS;
  const rlim_t wanted = MOST_CONNECTIONS + SPARE_DESCRIPTORS;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur >= wanted) return MOST_CONNECTIONS;
  // A low hard limit: leave the spare descriptors, or half of all when there are very few.
  const rlim_t usable =
      limit.rlim_cur > 2 * SPARE_DESCRIPTORS ? limit.rlim_cur - SPARE_DESCRIPTORS : limit.rlim_cur / 2;
  return static_cast<std::size_t>(usable);
}

}  // namespace web
