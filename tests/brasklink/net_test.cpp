// The link socket's batched receive: what one call takes, in what order, with what stamps.
#include "brasklink/net.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/thread.hpp"

namespace {

using brasklink::net::Batch;

TEST(Net, ABatchTakesWhatIsQueuedInOrderWithItsSenderAndStamp) {
  aoip::sock::Socket receiver = *brasklink::net::open(0);
  aoip::sock::Socket a = *brasklink::net::open(0), b = *brasklink::net::open(0);
  const auto to = aoip::sock::loopback(receiver.local_port());
  Batch batch(64);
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
    // Received well after they arrived: a stamp taken at the receive would come after `sent`.
    audio::sleep_until_ns(sent + 5'000'000);
    std::vector<std::size_t> counts;
    std::size_t seen = 0;
    for (;;) {
      const auto n = brasklink::net::recv_batch(receiver, batch, Batch::SIZE, false);
      if (!n) {
        EXPECT_TRUE(n.error() == std::errc::resource_unavailable_try_again) << n.error().message();
        break;
      }
      counts.push_back(*n);
      for (std::size_t i = 0; i < *n; ++i, ++seen) {
        const auto& got = batch.at(i);
        EXPECT_EQ(got.from.port, (seen % 2 ? b : a).local_port()) << seen;
        EXPECT_EQ(batch.bytes(i).size(), seen + 1);
        EXPECT_EQ(batch.bytes(i).front(), seen);
        EXPECT_GE(got.arrival, before - 1'000'000) << seen;  // the two clocks are read apart
        EXPECT_LE(got.arrival, sent + 1'000'000) << seen;
      }
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{16, 4}));
  }
}

}  // namespace
