// The sender: datagram sizes, the history ring, resends and copies.
#include "brasklink/history.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "brasklink/net.hpp"

namespace {

using brasklink::history::Sender;
namespace wire = brasklink::wire;

// A socket on loopback that the sender sends to, and what arrives there.
struct Catcher {
  aoip::sock::Socket sender = *brasklink::net::open(0);
  aoip::sock::Socket socket = *brasklink::net::open(0);
  aoip::sock::Endpoint at() const { return aoip::sock::loopback(socket.local_port()); }

  struct Got {
    wire::Audio audio;
    std::vector<float> samples;
  };
  std::vector<Got> drain() {
    std::vector<Got> out;
    std::vector<std::uint8_t> buf(wire::MAX_DATAGRAM);
    while (auto r = brasklink::net::recv_flags(socket, buf, MSG_DONTWAIT)) {
      auto p = wire::decode(std::span(buf).first(r->length));
      EXPECT_TRUE(p);
      auto a = std::get<wire::Audio>(*p);
      std::vector<float> s(a.payload.size() / 4);
      if (!s.empty()) std::memcpy(s.data(), a.payload.data(), a.payload.size());
      a.payload = {};
      out.push_back({a, s});
    }
    return out;
  }
};

TEST(Sender, SizesFollowTheChannels) {
  aoip::sock::Socket s = *brasklink::net::open(0);
  struct Case {
    std::uint8_t channels;
    std::size_t per_datagram;
    std::size_t channels_used;
  };
  for (auto c : {Case{2, 170, 2}, Case{64, 5, 64}, Case{0, 340, 1}}) {
    Sender sender(s, aoip::sock::loopback(9), c.channels, 1, 96000);
    EXPECT_EQ(sender.frames_per_datagram(), c.per_datagram) << int(c.channels);
    EXPECT_EQ(sender.channels(), c.channels_used);
    EXPECT_LE(40 + 4 * sender.frames_per_datagram() * sender.channels(), 1400u);
  }
  EXPECT_EQ(Sender(s, aoip::sock::loopback(9), 2, 1, 96000).ring_frames(), 131072u);
}

TEST(Sender, CopiesOnlyToAnotherMachine) {
  aoip::sock::Socket s = *brasklink::net::open(0);
  EXPECT_FALSE(Sender(s, aoip::sock::loopback(9), 2, 1, 100).duplicate());
  EXPECT_TRUE(Sender(s, {0xC0A80114, 9}, 2, 1, 100).duplicate()) << "192.168.1.20";

  Catcher c;
  Sender sender(c.sender, c.at(), 1, 77, 100);
  const std::vector<float> block = {0.5f, -0.5f};
  sender.packet(10, 2, block, 0, 3);
  sender.packet(12, 2, {}, wire::FLAG_SILENT, 4);
  auto got = c.drain();
  ASSERT_EQ(got.size(), 2u) << "each sent once on loopback";
  EXPECT_EQ(got[0].audio.session, 77u);
  EXPECT_EQ(got[0].audio.sequence, 0u);
  EXPECT_EQ(got[1].audio.sequence, 1u);
  EXPECT_EQ(got[0].audio.position, 10u);
  EXPECT_EQ(got[0].audio.tick_sequence, 3u);
  EXPECT_EQ(got[0].samples, block);
  EXPECT_TRUE(got[1].samples.empty());
  EXPECT_EQ(got[1].audio.flags, wire::FLAG_SILENT);
}

// The session ties its socket to the clock end; a sender on a socket tied elsewhere, or not
// at all, still sends to where it was told.
TEST(Sender, ReachesItsDestinationWhateverTheSocketIsTiedTo) {
  enum class Tie { none, destination, elsewhere };
  for (const Tie tie : {Tie::none, Tie::destination, Tie::elsewhere}) {
    Catcher c;
    Catcher other;
    if (tie != Tie::none) {
      ASSERT_TRUE(aoip::sock::connect(c.sender, tie == Tie::destination ? c.at() : other.at()));
    }
    Sender sender(c.sender, c.at(), 1, 5, 100);
    const std::vector<float> block = {0.25f, 0.75f};
    sender.record(20, block);
    sender.packet(20, 2, block, 0, 1);
    EXPECT_EQ(sender.resend(20, 22, 22, 2, 0, 100, 1), 2u);
    const auto got = c.drain();
    ASSERT_EQ(got.size(), 2u) << int(tie);
    for (const auto& g : got) {
      EXPECT_EQ(g.audio.position, 20u);
      EXPECT_EQ(g.samples, block);
    }
    EXPECT_TRUE(other.drain().empty()) << int(tie);
  }
}

TEST(Sender, ResendServesOnlyWhatIsHeldAndRecent) {
  Catcher c;
  Sender sender(c.sender, c.at(), 1, 1, 1000);  // a ring of 1024 frames
  std::vector<float> block(480);
  for (std::uint64_t first = 0; first < 4800; first += 480) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(first + i);
    sender.record(first, block);
  }
  EXPECT_EQ(sender.held_end(), 4800u);
  EXPECT_EQ(sender.held_first(), 4800u - 1024u);

  // Cursor end 4800, period 480, lead 480: nothing older than 3840 goes again.
  EXPECT_EQ(sender.resend(3000, 4000, 4800, 480, 480, 10'000, 0), 160u);
  auto got = c.drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().audio.position, 3840u);
  EXPECT_EQ(got.front().samples.front(), 3840.0f);

  // Overwritten frames are gone even when recent enough.
  EXPECT_EQ(sender.resend(100, 200, 4800, 480, 4800, 10'000, 0), 0u);
  // The budget limits, and a zero budget sends nothing.
  EXPECT_EQ(sender.resend(4000, 4800, 4800, 480, 480, 100, 0), 100u);
  EXPECT_EQ(sender.resend(4000, 4800, 4800, 480, 480, 0, 0), 0u);
  c.drain();

  // Zero frames go again without payload; the ring restarts when a block does not follow on.
  std::fill(block.begin(), block.end(), 0.0f);
  sender.record(10'000, block);
  EXPECT_EQ(sender.held_first(), 10'000u);
  EXPECT_EQ(sender.resend(10'000, 10'100, 10'480, 480, 480, 1000, 9), 100u);
  got = c.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].audio.flags, wire::FLAG_SILENT);
  EXPECT_EQ(got[0].audio.tick_sequence, 9u);
}

}  // namespace
