#pragma once
// The HTTP connections the web remote holds at once: a limit in all, so that descriptors never
// run out, and a limit per peer address, so that one address cannot take every place from the
// others.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/address_v4.hpp>

namespace web {

inline constexpr std::size_t MOST_CONNECTIONS = 1024;
inline constexpr std::size_t MOST_PER_ADDRESS = 32;

class Connections {
  struct Counts {
    std::mutex lock;
    std::size_t all = 0;
    std::unordered_map<std::uint32_t, std::size_t> per_address;
  };

 public:
  // One connection counted until the ticket is dropped.
  class Ticket {
   public:
    Ticket(std::shared_ptr<Counts> counts, std::uint32_t address)
        : counts_(std::move(counts)), address_(address) {}
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    std::shared_ptr<Counts> counts_;
    std::uint32_t address_;
  };

  Connections(std::size_t most, std::size_t most_per_address)
      : most_(most), most_per_address_(most_per_address) {}

  // A ticket for one more connection from `peer`, or why there is none.
  std::expected<Ticket, std::string> admit(const boost::asio::ip::address_v4& peer);

 private:
  std::size_t most_;
  std::size_t most_per_address_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// The most connections the process's descriptors allow, up to MOST_CONNECTIONS; raises the
// soft descriptor limit to the hard one first.
std::size_t connection_cap();

}  // namespace web
