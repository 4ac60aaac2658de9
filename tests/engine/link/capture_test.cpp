// A link capture against the fake clock end on loopback: the peer is listed from its
// beacons, the signal comes back at the loop delay in the capture record, and each way a
// session ends leaves the marks the analyzer reads.
#include "src/engine/link/capture.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "src/engine/link/listener.hpp"
#include "tests/engine/link/session.hpp"
#include "tests/support/eventually.hpp"

namespace {

using test_support::ClockEndScript;
using test_support::eventually;
using test_support::FakeClockEnd;

TEST(LinkCapture, BeaconsListThePeerAndTheLoopReturnsTheSignal) {
  std::atomic<int> changes{0};
  engine::link::Listener listener([&] { ++changes; }, 0);
  ASSERT_NE(listener.port(), 0);
  ClockEndScript script;
  script.beacon_port = listener.port();
  script.loop_delay = 480;
  script.ppm = -60;
  script.jitter_ns = 100'000;
  FakeClockEnd end(script);
  ASSERT_TRUE(eventually([] { return !engine::link::devices(false).empty(); }));
  // The listener tells of the change after the table holds the peer.
  EXPECT_TRUE(eventually([&] { return changes.load() >= 1; }));
  const auto listed = engine::link::devices(false);
  EXPECT_EQ(listed[0].name, "Fake Brisel");
  EXPECT_EQ(listed[0].channels, 2);
  {
    auto [lock, table] = engine::link::peers();
    EXPECT_EQ(table.begin()->second.address, end.endpoint());
  }

  auto s = link_test::start(end, script);
  ASSERT_TRUE(s.capture);
  // Takes as the analyzer does, every 20 ms, for 2 s and on until a second of clean takes has
  // been compared (a loaded machine stalls the follower now and then: each stall is a gap). A
  // take with a gap is discarded, and so is the one after it (the hole may fall into either);
  // within a run of clean takes the microphone is the reference 480 frames later, sample for
  // sample.
  std::vector<float> mic, ref;
  std::size_t compared = 0, wrong = 0, signal = 0;
  const auto check = [&] {
    for (std::size_t i = 480; i < mic.size(); ++i) {
      ++compared;
      wrong += mic[i] != ref[i - 480];
      signal += mic[i] != 0.0f;
    }
    mic.clear(), ref.clear();
  };
  bool skip = false;
  for (int pass = 0; pass < 100 || (compared + mic.size() <= 48480 && pass < 1500); ++pass) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto t = link_test::take(*s.shared.capture, script.rate);
    ASSERT_EQ(t.mic.size(), t.reference.size());
    if (t.gap || skip) {
      check();
      skip = t.gap != 0;
      continue;
    }
    mic.insert(mic.end(), t.mic.begin(), t.mic.end());
    ref.insert(ref.end(), t.reference.begin(), t.reference.end());
  }
  check();
  EXPECT_TRUE(s.capture->running());
  s.capture.reset();
  EXPECT_FALSE(s.shared.capture->lost.load()) << "a stop is a clean end";
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));

  // A block the follower sent too late for the clock end comes back as silence the end never
  // received (a stalled follower thread on a loaded machine); every other sample is exact.
  EXPECT_LE(wrong, end.stats().missing);
  EXPECT_GT(compared, 48000u);
  EXPECT_GT(signal, 40000u);
}

TEST(LinkCapture, AReleaseByThePeerLosesTheInput) {
  ClockEndScript script;
  FakeClockEnd end(script);
  auto s = link_test::start(end, script);
  ASSERT_TRUE(s.capture);
  ASSERT_TRUE(eventually([&] { return end.stats().looped > 4800; }));
  end.release();
  ASSERT_TRUE(eventually([&] { return !s.capture->running(); }));
  EXPECT_TRUE(s.shared.capture->lost.load());
  EXPECT_FALSE(s.shared.capture->link_failed.load());
  s.capture.reset();
  EXPECT_EQ(end.stats().releases, 0u);
}

TEST(LinkCapture, SilenceLosesTheInput) {
  ClockEndScript script;
  FakeClockEnd end(script);
  auto s = link_test::start(end, script);
  ASSERT_TRUE(s.capture);
  ASSERT_TRUE(eventually([&] { return end.stats().looped > 4800; }));
  end.fall_silent();
  ASSERT_TRUE(eventually([&] { return !s.capture->running(); }));
  EXPECT_TRUE(s.shared.capture->lost.load());
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

TEST(LinkCapture, DroppingTheCaptureGivesThePeerBack) {
  ClockEndScript script;
  FakeClockEnd end(script);
  auto in_use = std::make_shared<std::atomic<bool>>(true);
  engine::link::LinkShared shared{
      std::make_shared<engine::generator::SharedParams>(), std::make_shared<std::atomic<std::uint64_t>>(0),
      std::make_shared<engine::capture::Shared>(0, 0), std::make_shared<std::atomic<bool>>(false)};
  auto claimed = brasklink::follower::claim(end.endpoint(), "h", 2, 48000, 99, *shared.stop);
  ASSERT_TRUE(claimed) << claimed.error();
  engine::link::LinkHooks hooks({0, std::nullopt, 2, 2, 48000, {}, shared});
  auto c = engine::link::Capture::start(std::move(*claimed), std::move(hooks), shared.stop, in_use);
  ASSERT_TRUE(c);
  c->reset();
  EXPECT_FALSE(in_use->load());
  EXPECT_FALSE(shared.capture->lost.load());
}

TEST(LinkCapture, LeaveOnlyReleases) {
  ClockEndScript script;
  FakeClockEnd end(script);
  std::atomic<bool> stop{false};
  auto claimed = brasklink::follower::claim(end.endpoint(), "h", 2, 48000, 99, stop);
  ASSERT_TRUE(claimed) << claimed.error();
  engine::link::Leave leave;
  EXPECT_EQ(brasklink::follower::run(std::move(*claimed), leave), brasklink::follower::End::Stopped);
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
  EXPECT_EQ(end.stats().blocks, 0u);
}

}  // namespace
