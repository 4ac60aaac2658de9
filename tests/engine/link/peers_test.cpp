// The peer table: which beacons enter it, which address a device keeps, when it leaves,
// and how it is listed.
#include "src/engine/link/peers.hpp"

#include <gtest/gtest.h>

namespace {

using aoip::sock::Endpoint;
using brasklink::wire::Beacon;
using engine::link::fold;
using engine::link::PeerMap;
using engine::link::sweep;

constexpr std::int64_t S = 1'000'000'000;
constexpr Endpoint LAN_A{0xC0A80114, 5000};  // 192.168.1.20
constexpr Endpoint LAN_B{0x0A000005, 5000};  // 10.0.0.5
constexpr Endpoint LOOP{0x7F000001, 5000};

// Defaults that meet every listing rule, so a test changes just the field it is about. The id
// argument fills only the first byte; the rest are zero, as the key check in the first test shows.
Beacon beacon(std::uint8_t id = 1) {
  Beacon b;
  b.id = {id};
  b.rate = 48000;
  b.port = 27417;
  b.inputs = 2;
  b.outputs = 8;
  b.flags = 1;
  b.role = 2;
  b.name = brasklink::wire::Name::from_text("Stage");
  return b;
}

TEST(Peers, OnlyListableBeaconsEnter) {
  struct Case {
    const char* what;
    void (*spoil)(Beacon&);
  };
  // Each row breaks a single rule. Flags become 2 rather than 0, so a nonzero value with bit 0
  // clear is refused too, and the rates sit one step outside the accepted 8000 to 384000.
  const Case cases[] = {
      {"role 1", [](Beacon& b) { b.role = 1; }},
      {"flag bit 0 clear", [](Beacon& b) { b.flags = 2; }},
      {"no inputs", [](Beacon& b) { b.inputs = 0; }},
      {"rate below 8000", [](Beacon& b) { b.rate = 7999; }},
      {"rate above 384000", [](Beacon& b) { b.rate = 384001; }},
  };
  for (const auto& c : cases) {
    PeerMap table;
    Beacon b = beacon();
    c.spoil(b);
    EXPECT_FALSE(fold(table, LAN_A, b, 0)) << c.what;
    EXPECT_TRUE(table.empty()) << c.what;
  }
  PeerMap table;
  EXPECT_TRUE(fold(table, LAN_A, beacon(0xAB), 0));
  ASSERT_EQ(table.size(), 1u);
  const auto& [key, peer] = *table.begin();
  // The key is the whole id in lower-case hex: 16 bytes give 32 digits, with 0xAB first.
  EXPECT_EQ(key, "ab000000000000000000000000000000");
  EXPECT_EQ(peer.address, (Endpoint{LAN_A.ip, 27417})) << "the source IP with the claim port";
  EXPECT_EQ(peer.name, "Stage");
}

TEST(Peers, TheTableHoldsSixtyFour) {
  PeerMap table;
  for (int i = 0; i < 64; ++i) {
    Beacon b = beacon();
    // The first byte runs from 0 to 63, so 64 ids differ while the address stays the same; peers
    // are told apart by id. {0xFF, 0xFF} below matches none of them, which makes it a new peer and
    // not an update of a stored one.
    b.id = {std::uint8_t(i), 1};
    EXPECT_TRUE(fold(table, LAN_A, b, 0));
  }
  Beacon b = beacon();
  b.id = {0xFF, 0xFF};
  EXPECT_FALSE(fold(table, LAN_A, b, 0));
  EXPECT_EQ(table.size(), 64u);
}

TEST(Peers, AnotherAddressWinsOnlyAfterFiveQuietSeconds) {
  PeerMap table;
  fold(table, LAN_A, beacon(), 0);
  EXPECT_FALSE(fold(table, LAN_B, beacon(), 1 * S));
  // This reference is read after later folds, so a fold for a known id has to update the entry in
  // place.
  auto& p = table.begin()->second;
  EXPECT_EQ(p.address.ip, LAN_A.ip);
  EXPECT_EQ(p.last_seen, 0) << "the other address does not refresh the peer";
  // Exactly five seconds after the stored beacon at 0 is enough. Had the refused beacon at 1 s
  // refreshed the peer, only four would have passed and this would fail.
  EXPECT_TRUE(fold(table, LAN_B, beacon(), 5 * S));
  EXPECT_EQ(p.address.ip, LAN_B.ip);

  // In use counts as recent however old the last beacon.
  p.in_use->store(true);
  // The last accepted beacon came at 5 s, so 55 s of silence do not free an address in use.
  EXPECT_FALSE(fold(table, LAN_A, beacon(), 60 * S));
  EXPECT_EQ(p.address.ip, LAN_B.ip);

  // Loopback always wins, and once stored is kept against another IP on the same port.
  EXPECT_TRUE(fold(table, LOOP, beacon(), 61 * S));
  EXPECT_EQ(p.address.ip, LOOP.ip);
  // With the flag cleared and 59 s gone since the loopback beacon, only the loopback rule can
  // still refuse LAN_A.
  p.in_use->store(false);
  EXPECT_FALSE(fold(table, LAN_A, beacon(), 120 * S));
  EXPECT_EQ(p.address.ip, LOOP.ip);
}

TEST(Peers, APortChangeFromTheSameMachineIsTaken) {
  PeerMap table;
  fold(table, LAN_A, beacon(), 0);
  Beacon moved = beacon();
  moved.port = 30000;
  EXPECT_TRUE(fold(table, LAN_A, moved, 1 * S));
  EXPECT_EQ(table.begin()->second.address.port, 30000);
  Beacon elsewhere = beacon();
  elsewhere.port = 31000;
  EXPECT_FALSE(fold(table, LAN_B, elsewhere, 2 * S)) << "another IP and port while recent";
}

TEST(Peers, UnchangedBeaconsOnlyRefresh) {
  PeerMap table;
  fold(table, LAN_A, beacon(), 0);
  // The result tells whether the listing changed, not whether the beacon was accepted: it is false
  // here although last_seen moves to 2 s. A new stamp counts as a change.
  EXPECT_FALSE(fold(table, LAN_A, beacon(), 2 * S));
  EXPECT_EQ(table.begin()->second.last_seen, 2 * S);
  Beacon stamped = beacon();
  stamped.stamp = 9;
  EXPECT_TRUE(fold(table, LAN_A, stamped, 3 * S));
  EXPECT_EQ(table.begin()->second.stamp, 9u);
}

TEST(Peers, SweepSparesPeersInUseAndRecentOnes) {
  PeerMap table;
  fold(table, LAN_A, beacon(1), 0);
  fold(table, LAN_A, beacon(2), 0);
  table.begin()->second.in_use->store(true);
  // One nanosecond short of five seconds removes nothing; at five seconds the idle peer goes and
  // the one in use stays.
  EXPECT_FALSE(sweep(table, 5 * S - 1));
  EXPECT_TRUE(sweep(table, 5 * S));
  ASSERT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.begin()->second.in_use->load());
}

TEST(Peers, DevicesForEachDirection) {
  {
    // This is the shared table that devices() lists, not a local one, so the counts below need it
    // to be empty beforehand. The block releases the lock before devices() is called.
    auto [lock, table] = engine::link::peers();
    Beacon takes_only = beacon(1);
    takes_only.inputs = 8, takes_only.outputs = 0;
    takes_only.name = brasklink::wire::Name::from_text("b");
    Beacon both = beacon(2);
    both.name = brasklink::wire::Name::from_text("a");
    Beacon same_name = beacon(0);
    same_name.name = brasklink::wire::Name::from_text("b");
    fold(table, LAN_A, takes_only, 0);
    fold(table, LAN_A, both, 0);
    fold(table, LAN_A, same_name, 0);
  }
  // Sorted by name, then id: "a" (id 2), "b" (id 0), "b" (id 1). For outputs, the channel count is
  // the peer's inputs, hence 2 for "a" and 8 for the last.
  const auto outs = engine::link::devices(true);
  ASSERT_EQ(outs.size(), 3u);
  EXPECT_EQ(outs[0].name, "a");
  EXPECT_EQ(outs[0].channels, 2);
  EXPECT_EQ(outs[1].id, "00000000000000000000000000000000") << "same name: by id";
  EXPECT_EQ(outs[2].channels, 8);
  EXPECT_EQ(outs[2].by_rate, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{48000, 8}}));
  // For inputs, the count is the peer's outputs; takes_only has 0 and drops out.
  const auto ins = engine::link::devices(false);
  ASSERT_EQ(ins.size(), 2u) << "the device that sends nothing back is no input";
  EXPECT_EQ(ins[0].name, "a");
  EXPECT_EQ(ins[0].channels, 8);
}

TEST(Peers, HolderIsTheHostName) {
  EXPECT_FALSE(engine::link::HOLDER.empty());
  EXPECT_NE(engine::link::HOLDER, "unknown");
  EXPECT_EQ(engine::link::HOLDER.find_first_of(" \n"), std::string::npos);
}

}  // namespace
