// The link hooks on their own: what reaches the capture record, what counts as a gap, and
// what is sent and kept as the reference.
#include "src/engine/link/hooks.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using engine::link::LinkHooks;
using engine::link::LinkSetup;
namespace gen = engine::generator;

// Keeps the limits given in seconds small in frames: half a second is 4000, ten seconds 80000.
constexpr std::uint32_t RATE = 8000;

// `shared` must stay declared before `hooks`, because the initializer of `hooks` calls make(),
// which reads and writes it. The mask 0b01 sends the generator to channel 0 only.
struct Fixture {
  engine::link::LinkShared shared{std::make_shared<gen::SharedParams>(),
                                  std::make_shared<std::atomic<std::uint64_t>>(0b01),
                                  std::make_shared<engine::capture::Shared>(RATE * 11, RATE * 11),
                                  std::make_shared<std::atomic<bool>>(false)};
  LinkHooks hooks;

  explicit Fixture(std::optional<std::uint32_t> ref = std::nullopt, gen::Signal signal = gen::Signal::Pink)
      : hooks(make(ref, signal)) {}

  LinkSetup make(std::optional<std::uint32_t> ref, gen::Signal signal) {
    shared.params->params = {1000, 1, -6, signal};
    return {1, ref, 2, 2, RATE, shared.params->params, shared};
  }

  // `frames` frames of two channels: channel 0 a constant, channel 1 the position.
  void feed(std::uint64_t position, std::size_t frames, float ch0 = 0.5f) {
    std::vector<float> s(frames * 2);
    // Frames are interleaved. The positions used here are far below 2^24, so a float holds them
    // exactly.
    for (std::size_t f = 0; f < frames; ++f) s[2 * f] = ch0, s[2 * f + 1] = float(position + f);
    hooks.captured(position, s);
  }
  // Reads and clears, so each expectation sees only what was added since the last call.
  std::uint64_t gap() { return shared.capture->gap.exchange(0); }
};

TEST(LinkHooks, APositionJumpCountsAsAGap) {
  Fixture x;
  x.feed(0, 480);
  x.feed(960, 480);
  EXPECT_EQ(x.gap(), 480u);
  x.feed(1440, 480);
  EXPECT_EQ(x.gap(), 0u);
  x.feed(1000, 10);  // backwards counts too
  // Frame 1920 was due and 1000 came: the distance counts, whatever its direction.
  EXPECT_EQ(x.gap(), 920u);
  // The mic is channel 1 here, which carries the position.
  EXPECT_EQ(x.shared.capture->mic[0], 0.0f);
  // The hole is not filled in: the frame after 479 in the record is position 960.
  EXPECT_EQ(x.shared.capture->mic[480], 960.0f);
}

TEST(LinkHooks, ASkipIsCountedOnce) {
  Fixture x;
  x.feed(0, 100);
  // Skipping also moves the expected position to 150, so the next block does not count the same 50
  // frames again.
  x.hooks.skipped(50);
  x.feed(150, 100);
  EXPECT_EQ(x.gap(), 50u);
}

TEST(LinkHooks, ABusyRecordKeepsSamplesPendingForOneSecond) {
  Fixture x;
  {
    // This thread holds the lock and calls captured() itself, so the hooks must give up on a busy
    // lock rather than wait for it.
    std::lock_guard consumer(x.shared.capture->lock);
    x.feed(0, RATE / 2);
    x.feed(RATE / 2, RATE / 2);
    EXPECT_EQ(x.gap(), 0u) << "one second fits";
    x.feed(RATE, 10);
    EXPECT_EQ(x.gap(), 10u) << "beyond it frames are lost and the pending lists start over";
  }
  EXPECT_TRUE(x.shared.capture->mic.empty());
  x.feed(RATE + 10, 20);
  EXPECT_EQ(x.shared.capture->mic.size(), 20u);
  // What was pending during the overflow does not turn up later; the record begins with the new
  // block.
  EXPECT_EQ(x.shared.capture->mic.front(), float(RATE + 10));
}

TEST(LinkHooks, AnUnreadBacklogIsDroppedAsAGap) {
  Fixture x;
  // The backlog is compared before a block is appended. The last of the 101 blocks finds exactly
  // 80000 frames, which is still allowed, and makes it 80800; the next one finds too many and
  // clears them.
  for (std::uint64_t p = 0; p <= 10 * RATE; p += RATE / 10) x.feed(p, RATE / 10);
  EXPECT_EQ(x.gap(), 0u);
  EXPECT_EQ(x.shared.capture->mic.size(), std::size_t(10 * RATE + RATE / 10));
  x.feed(10 * RATE + RATE / 10, 5);
  EXPECT_EQ(x.gap(), std::uint64_t(10 * RATE + RATE / 10));
  EXPECT_EQ(x.shared.capture->mic.size(), 5u);
}

TEST(LinkHooks, TheReferenceIsTheSignalSentForThatPosition) {
  // The tap holds 32768 frames at this rate: the second start's blocks cross its end.
  for (const std::uint64_t start : {std::uint64_t(1000), std::uint64_t(32768 - 130)}) {
    Fixture x;
    // Given the same parameters, this generator yields the same samples as the one inside the
    // hooks.
    gen::Generator g = gen::Generator::start(float(RATE), x.shared.params->params);
    std::vector<float> sent;
    for (std::uint64_t at = start; at < start + 300; at += 100) {
      std::vector<float> block(2 * 100);
      x.hooks.render(at, 100, block);
      for (std::size_t f = 0; f < 100; ++f) {
        const float v = g.next();
        ASSERT_EQ(block[2 * f], v) << "channel 0 is in the mask; start " << start << ", frame " << at + f;
        ASSERT_EQ(block[2 * f + 1], 0.0f) << "channel 1 is not";
        sent.push_back(v);
      }
    }
    x.feed(start, 300);
    EXPECT_EQ(x.shared.capture->reference, sent) << start;
  }
}

TEST(LinkHooks, AReferenceChannelOfTheLinkAndItsPeak) {
  Fixture x(0u);
  x.feed(0, 10, -0.75f);
  EXPECT_EQ(x.shared.capture->reference, std::vector<float>(10, -0.75f));
  // Peaks are magnitudes, hence positive. The mic's is 9 because channel 1 carries positions 0 to
  // 9.
  EXPECT_EQ(engine::capture::take_peak(x.shared.capture->ref_peak), 0.75f);
  EXPECT_EQ(engine::capture::take_peak(x.shared.capture->mic_peak), 9.0f);
}

TEST(LinkHooks, NonFiniteSamplesBecomeZero) {
  Fixture x(0u);
  // A single frame: NaN on the reference channel, infinity on the mic.
  std::vector<float> s = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  x.hooks.captured(0, s);
  EXPECT_EQ(x.shared.capture->mic, std::vector<float>{0.0f});
  EXPECT_EQ(x.shared.capture->reference, std::vector<float>{0.0f});
}

TEST(LinkHooks, LostAudioMutesTheInputForHalfASecondPastWhatWasSent) {
  Fixture x;
  std::vector<float> block(2 * 100);
  x.hooks.render(0, 100, block);
  x.hooks.lost(30);
  EXPECT_EQ(x.gap(), 30u);
  std::vector<float> after(2 * (RATE / 2 + 10));
  // 100 frames were sent at the loss, so the mute ends at 100 + 4000 = 4100. Sending on to 4110
  // keeps the last ten frames from being input ahead of the output.
  x.hooks.render(100, RATE / 2 + 10, after);
  x.feed(0, 100 + RATE / 2);  // everything before 100 + rate / 2 is discarded
  EXPECT_EQ(x.gap(), std::uint64_t(100 + RATE / 2));
  x.feed(100 + RATE / 2, 10);
  EXPECT_EQ(x.shared.capture->mic.size(), 10u);
}

TEST(LinkHooks, AHoleInWhatWasSentSilencesTheTapAndTheInputAfterIt) {
  Fixture x;
  std::vector<float> block(2 * 100);
  x.hooks.render(0, 100, block);
  // Position 100 was due. Unlike lost(), the hole of 200 frames adds nothing to the gap itself;
  // the 100 counted below are the input discarded.
  x.hooks.render(300, 100, block);
  x.feed(100, 100);  // the tap slots of the hole are zero, and the input waits half a second
  EXPECT_EQ(x.gap(), 100u);
  EXPECT_TRUE(x.shared.capture->reference.empty());
}

TEST(LinkHooks, InputAheadOfWhatWasSentIsAGapNotAStaleReference) {
  Fixture x;
  std::vector<float> block(2 * 100);
  x.hooks.render(0, 100, block);
  x.feed(0, 100);
  // This holds only once something has been rendered: the tests that feed without rendering see no
  // such gap.
  x.feed(100, 50);  // a late follower hears these before it renders them
  EXPECT_EQ(x.gap(), 50u);
  EXPECT_EQ(x.shared.capture->reference.size(), 100u);
  x.hooks.render(100, 100, block);
  x.feed(150, 50);
  EXPECT_EQ(x.gap(), 0u) << "sent by now, and the position follows on";
  ASSERT_EQ(x.shared.capture->reference.size(), 150u);
  // Positions 100 to 149 were dropped, so entry 100 belongs to position 150, frame 50 of the block
  // that starts at 100.
  EXPECT_EQ(x.shared.capture->reference[100], block[2 * 50]);
}

TEST(LinkHooks, NewParametersReachTheGenerator) {
  Fixture x(std::nullopt, gen::Signal::Off);
  std::vector<float> block(2 * 10);
  x.hooks.render(0, 10, block);
  EXPECT_EQ(block, std::vector<float>(20, 0.0f));
  // The change takes effect with the next render; no restart of the hooks is needed.
  x.shared.params->params.signal = gen::Signal::Sine;
  x.hooks.render(10, 10, block);
  EXPECT_NE(block[2], 0.0f);
}

}  // namespace
