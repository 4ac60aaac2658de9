#pragma once
// The Brisel link devices heard on the network: one process-wide table, filled from their
// beacons by the beacon listener and offered as input and output devices.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aoip/sock.hpp"
#include "brasklink/wire.hpp"
#include "src/engine/wire/audio_device.hpp"

namespace engine::link {

inline constexpr std::size_t MAX_PEERS = 64;
inline constexpr std::int64_t RECENT_NS = 5'000'000'000;  // a peer heard this recently keeps its address
inline constexpr std::uint8_t LISTED_ROLE = 2;
inline constexpr std::uint32_t MIN_BEACON_RATE = 8000;
inline constexpr std::uint32_t MAX_BEACON_RATE = 384000;

struct Peer {
  std::string name;
  aoip::sock::Endpoint address;  // the beacon's source IP with its claim port
  std::int64_t last_seen = 0;    // CLOCK_MONOTONIC ns
  std::uint64_t stamp = 0;
  std::uint32_t rate = 0;
  std::uint8_t inputs = 0;   // channels the device takes
  std::uint8_t outputs = 0;  // channels the device sends back
  std::shared_ptr<std::atomic<bool>> in_use = std::make_shared<std::atomic<bool>>(false);
};

// By the beacon's id in lower-case hexadecimal.
using PeerMap = std::map<std::string, Peer>;

struct LockedPeers {
  std::unique_lock<std::mutex> lock;
  PeerMap& map;
};

// The table, locked; created empty on first use.
LockedPeers peers();

// Takes one decoded beacon heard from `source` at `now`; whether the table changed.
bool fold(PeerMap& table, const aoip::sock::Endpoint& source, const brasklink::wire::Beacon& beacon,
          std::int64_t now);

// Removes peers not in use and not heard for 5 s; whether the table changed.
bool sweep(PeerMap& table, std::int64_t now);

// The peers as device-list entries: for the output list those that take channels, for the
// input list those that send channels back. Sorted by name, then id, byte-wise.
std::vector<engine::wire::AudioDevice> devices(bool outputs);

// Who claims: this computer's host name, or the product name when it has none.
extern const std::string HOLDER;

}  // namespace engine::link
