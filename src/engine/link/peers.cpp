/*
 * Keeps the table of link devices heard on the network and turns it into device lists. Beacons
 * enter through fold, which adds a peer or updates a known one, and sweep removes those that fell
 * silent. Neither locks anything itself: the caller holds the lock from peers() for as long as it
 * uses the map. The in_use flag protects a peer from being swept and makes its address harder to
 * replace.
 */
#include "src/engine/link/peers.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "src/engine/project/names.hpp"
#include "src/logging/logging.hpp"

namespace engine::link {
namespace {

const logging::Module log{"engine::link"};

std::string hex(const std::array<std::uint8_t, 16>& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  // High half first, so byte 0x0a becomes "0a" and the 16 bytes always give 32 characters.
  for (auto b : id) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string holder_text() {
  // Zero-filled and passed one byte short, so the name stays terminated even if it is cut off.
  char name[HOST_NAME_MAX + 1] = {};
  std::string host;
  if (gethostname(name, sizeof name - 1) == 0) host = engine::project::lossy_utf8(name);
  const auto first = host.find_first_not_of(" \t\r\n\f\v");
  host =
      first == std::string::npos ? "" : host.substr(first, host.find_last_not_of(" \t\r\n\f\v") - first + 1);
  if (host.empty() || host == "unknown") return "Korvane";
  return host;
}

}  // namespace

const std::string HOLDER = holder_text();

LockedPeers peers() {
  static std::mutex lock;
  static PeerMap table;
  return {std::unique_lock(lock), table};
}

bool fold(PeerMap& table, const aoip::sock::Endpoint& source, const brasklink::wire::Beacon& b,
          std::int64_t now) {
  // A device must take at least one channel but may send none back, so only inputs has a lower
  // bound.
  if (b.role != LISTED_ROLE || !(b.flags & 1) || b.inputs < 1 || b.inputs > brasklink::wire::MAX_CHANNELS ||
      b.outputs > brasklink::wire::MAX_CHANNELS || b.rate < MIN_BEACON_RATE || b.rate > MAX_BEACON_RATE)
    return false;
  const std::string key = hex(b.id);
  const aoip::sock::Endpoint address{source.ip, b.port};
  const std::string name(b.name.text());
  const auto it = table.find(key);
  if (it == table.end()) {
    // A full table turns away new devices only; known ones are still updated below.
    if (table.size() >= MAX_PEERS) return false;
    log.info("Brask Link: Brisel link found", {{"addr", aoip::sock::to_string(address)}, {"name", name}});
    Peer p;
    p.name = name;
    p.address = address;
    p.last_seen = now;
    p.stamp = b.stamp;
    p.rate = b.rate;
    p.inputs = b.inputs;
    p.outputs = b.outputs;
    table.emplace(key, std::move(p));
    return true;
  }
  Peer& p = it->second;
  const bool recent = p.in_use->load() || now - p.last_seen < RECENT_NS;
  bool take;
  // Decides whether a beacon with a known id may move the peer. The same address or a loopback one
  // is accepted at once, and so is a new port on the same IP, such as 7000 to 7001. Another IP
  // must wait until the peer is idle and unheard for 5 s, and with an unchanged port it never
  // replaces a loopback address.
  if (address == p.address || aoip::sock::is_loopback(address))
    take = true;
  else if (address.port != p.address.port)
    take = address.ip == p.address.ip || !recent;
  else
    take = !recent && !aoip::sock::is_loopback(p.address);
  if (!take) return false;  // another machine answering for a device still heard elsewhere
  // Refreshed even when nothing else differs, which keeps the peer from being swept without
  // reporting a change.
  p.last_seen = now;
  if (address == p.address && name == p.name && b.rate == p.rate && b.inputs == p.inputs &&
      b.outputs == p.outputs && b.stamp == p.stamp)
    return false;
  p.address = address;
  p.name = name;
  p.rate = b.rate;
  p.inputs = b.inputs;
  p.outputs = b.outputs;
  p.stamp = b.stamp;
  return true;
}

bool sweep(PeerMap& table, std::int64_t now) {
  return std::erase_if(table, [&](const auto& entry) {
           const Peer& p = entry.second;
           // The division drops fractions: 4.9 s of silence gives 4 and the peer stays, 5.0 s
           // gives 5 and it goes.
           return !p.in_use->load() && (now - p.last_seen) / 1'000'000'000 > 4;
         }) > 0;
}

std::vector<engine::wire::AudioDevice> devices(bool outputs) {
  std::vector<engine::wire::AudioDevice> list;
  {
    auto [lock, table] = peers();
    for (const auto& [key, p] : table) {
      // Directions swap here: what the device takes is an output for this computer.
      const std::uint16_t count = outputs ? p.inputs : p.outputs;
      if (count == 0) continue;
      list.push_back({key, p.name, count, {{p.rate, count}}});
    }
  }
  // Sorts the copied entries after the lock is released; the id settles equal names, so the order
  // is stable between calls.
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.name != b.name ? a.name < b.name : a.id < b.id; });
  return list;
}

}  // namespace engine::link
