// The link socket's batched receive: what one call takes, in what order, with what stamps.
#include "brasklink/net.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/thread.hpp"

namespace {

using brasklink::net::Batch;

// The kernel turns arrival stamps on a moment after the first socket asks for them (on a busy
// machine, many milliseconds); until then it stamps a datagram as it is read. Waits for one
// stamped before its read.
bool stamped_on_arrival(const aoip::sock::Socket& receiver, const aoip::sock::Socket& sender, Batch& batch) {
  const auto to = aoip::sock::loopback(receiver.local_port());
  for (const std::int64_t give_up = audio::mono_ns() + 10'000'000'000; audio::mono_ns() < give_up;) {
    const std::uint8_t byte = 0;
    if (!aoip::sock::send_to(sender, std::span(&byte, 1), to)) return false;
    audio::sleep_until_ns(audio::mono_ns() + 2'000'000);
    const std::int64_t asked = audio::mono_ns();
    const auto n = brasklink::net::recv_batch(receiver, batch, Batch::SIZE, false);
    if (n && *n == 1 && batch.at(0).arrival < asked) return true;
    while (brasklink::net::recv_batch(receiver, batch, Batch::SIZE, false)) {}
  }
  return false;
}

TEST(Net, ABatchTakesWhatIsQueuedInOrderWithItsSenderAndStamp) {
  aoip::sock::Socket receiver = *brasklink::net::open(0);
  aoip::sock::Socket a = *brasklink::net::open(0), b = *brasklink::net::open(0);
  const auto to = aoip::sock::loopback(receiver.local_port());
  Batch batch(64);
  ASSERT_TRUE(stamped_on_arrival(receiver, a, batch)) << "no datagram was stamped before it was read";
  // Two rounds through the same batch: the second finds its headers as the first left them.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::int64_t before = audio::mono_ns();
    // 20 datagrams of growing length, alternately from two senders; more than one batch holds.
    for (std::uint8_t i = 0; i < 20; ++i) {
      const std::vector<std::uint8_t> bytes(std::size_t(i) + 1, i);
      ASSERT_TRUE(aoip::sock::send_to(i % 2 ? b : a, bytes, to));
    }
    const std::int64_t sent = audio::mono_ns();
    audio::sleep_until_ns(sent + 5'000'000);
    // On a busy machine the kernel may still be delivering some of them: each call's datagrams
    // are checked against the moment that call began, after which a stamp taken at the receive
    // would lie.
    const std::int64_t give_up = sent + 10'000'000'000;
    std::vector<std::size_t> counts;
    std::size_t seen = 0;
    while (seen < 20 && audio::mono_ns() < give_up) {
      const std::int64_t asked = audio::mono_ns();
      const auto n = brasklink::net::recv_batch(receiver, batch, Batch::SIZE, false);
      if (!n) {
        ASSERT_TRUE(n.error() == std::errc::resource_unavailable_try_again) << n.error().message();
        audio::sleep_until_ns(audio::mono_ns() + 1'000'000);
        continue;
      }
      counts.push_back(*n);
      EXPECT_LE(*n, Batch::SIZE);
      for (std::size_t i = 0; i < *n; ++i, ++seen) {
        const auto& got = batch.at(i);
        EXPECT_EQ(got.from.port, (seen % 2 ? b : a).local_port()) << seen;
        EXPECT_EQ(batch.bytes(i).size(), seen + 1);
        EXPECT_EQ(batch.bytes(i).front(), seen);
        EXPECT_GE(got.arrival, before - 1'000'000) << seen;  // the two clocks are read apart
        EXPECT_LT(got.arrival, asked) << seen;
      }
    }
    EXPECT_EQ(seen, 20u);
    EXPECT_GE(counts.size(), 2u) << "one batch took more than it holds";
    // Nothing more came.
    const auto rest = brasklink::net::recv_batch(receiver, batch, Batch::SIZE, false);
    EXPECT_TRUE(!rest && rest.error() == std::errc::resource_unavailable_try_again);
  }
}

}  // namespace
