// Claims and sessions against the fake clock end on loopback: each scripted fault gives its
// outcome and text, and a clean session loops the follower's audio back intact at its delay.
#include "brasklink/follower.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tests/support/fake_clock_end.hpp"

namespace {

namespace follower = brasklink::follower;
using follower::End;
using test_support::ClockEndScript;
using test_support::eventually;
using test_support::FakeClockEnd;

// The follower's signal: distinct and non-zero per frame and channel.
float signal_at(std::uint64_t position, std::size_t channel) {
  return float((position * 7 + channel * 3) % 997 + 1) / 1000.0f;
}

// Hooks that render the signal above and keep everything they are told.
struct Recorder : follower::Hooks {
  std::atomic<bool> stop{false};
  std::size_t to_clock = 2;
  std::size_t from = 2;
  mutable std::mutex lock;
  std::map<std::uint64_t, std::vector<float>> frames;  // captured, by position
  std::atomic<std::uint64_t> skipped_frames{0}, lost_frames{0}, promotions{0};
  std::vector<std::uint64_t> losses;

  bool stop_requested() const override { return stop.load(); }
  void captured(std::uint64_t position, std::span<const float> samples) override {
    std::lock_guard l(lock);
    for (std::size_t f = 0; f < samples.size() / from; ++f)
      frames[position + f].assign(samples.begin() + f * from, samples.begin() + (f + 1) * from);
  }
  void skipped(std::uint64_t n) override { skipped_frames += n; }
  void lost(std::uint64_t n) override {
    lost_frames += n;
    std::lock_guard l(lock);
    losses.push_back(n);
  }
  void render(std::uint64_t position, std::uint32_t n, std::span<float> block) override {
    for (std::uint32_t f = 0; f < n; ++f)
      for (std::size_t c = 0; c < to_clock; ++c) block[f * to_clock + c] = signal_at(position + f, c);
  }
  void promote(std::uint32_t, bool) override { ++promotions; }
  std::size_t captured_count() const {
    std::lock_guard l(lock);
    return frames.size();
  }
};

std::expected<follower::Session, std::string> claim(const FakeClockEnd& end, std::uint32_t to_clock = 2,
                                                    std::uint32_t rate = 48000) {
  static const std::atomic<bool> never{false};
  return follower::claim(end.endpoint(), "test host", to_clock, rate, 0x1234, never);
}

// A session running on its own thread with a recorder.
struct Running {
  Recorder hooks;
  std::atomic<bool> ended{false};
  End end = End::Broken;
  std::jthread thread;

  explicit Running(follower::Session s) {
    thread = std::jthread([this, s = std::move(s)]() mutable {
      end = follower::run(std::move(s), hooks);
      ended = true;
    });
  }
  // A test that stops early on a failed check ends the session rather than waiting on it.
  ~Running() { hooks.stop = true; }
  End wait() {
    thread.join();
    return end;
  }
};

TEST(Claim, ArgumentsOutOfRangeSendNothing) {
  FakeClockEnd end({});
  struct Case {
    std::uint32_t to_clock, rate;
    const char* text;
  };
  for (auto c : {Case{2, 500, "unusable link: 2 channels at 500 Hz"},
                 Case{0, 48000, "unusable link: 0 channels at 48000 Hz"},
                 Case{65, 48000, "unusable link: 65 channels at 48000 Hz"},
                 Case{2, 384001, "unusable link: 2 channels at 384001 Hz"}}) {
    auto s = claim(end, c.to_clock, c.rate);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.text);
  }
  EXPECT_EQ(end.stats().claims, 0u);
}

TEST(Claim, RefusalsCarryTheirCodeAndAreNotReleased) {
  for (std::uint8_t code : {1, 2, 200}) {
    ClockEndScript script;
    script.refuse = code;
    FakeClockEnd end(script);
    auto s = claim(end);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "refused (" + std::to_string(code) + ")");
    EXPECT_EQ(end.stats().releases, 0u);
  }
}

TEST(Claim, ABadGrantIsReleased) {
  struct Case {
    std::uint16_t period;
    std::uint8_t inputs;
    const char* text;
  };
  for (auto c : {Case{0, 2, "the clock end offered 2 channels at 48000 Hz, period ≤ 0"},
                 Case{8193, 2, "the clock end offered 2 channels at 48000 Hz, period ≤ 8193"},
                 Case{48, 4, "the clock end offered 4 channels at 48000 Hz, period ≤ 48"}}) {
    ClockEndScript script;
    script.grant_period = c.period;
    script.inputs = c.inputs;
    FakeClockEnd end(script);
    auto s = claim(end);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.text);
    EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
  }
  ClockEndScript script;
  script.grant_period = 8192;
  FakeClockEnd end(script);
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->period, 8192);
}

TEST(Claim, NoAnswerAndNoTicksAreReleased) {
  ClockEndScript silent;
  silent.ignore_claims = true;
  FakeClockEnd a(silent);
  auto s = claim(a);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "no answer to the claim");
  // Every claim is in once the release behind them is. Repeated for the 2 s, never sooner than
  // 250 ms apart (at most 9); how late after 250 ms each goes out depends on the machine's load.
  EXPECT_TRUE(eventually([&] { return a.stats().releases == 1; }));
  const auto claimed = a.stats();
  EXPECT_GE(claimed.claims, 2u);
  EXPECT_LE(claimed.claims, 9u);
  EXPECT_GE(claimed.shortest_claim_gap_ns, 200'000'000);  // a delayed send may come a little closer

  ClockEndScript other;
  other.tick_other_session = true;
  FakeClockEnd b(other);
  s = claim(b);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "the clock end sends no ticks");
  EXPECT_TRUE(eventually([&] { return b.stats().releases == 1; }));
}

TEST(Claim, AStopEndsTheWaitAndReleases) {
  ClockEndScript script;
  script.ignore_claims = true;
  FakeClockEnd end(script);
  std::atomic<bool> stop{false};
  std::jthread stopper([&] {
    eventually([&] { return end.stats().claims > 0; });
    stop = true;
  });
  auto s = follower::claim(end.endpoint(), "h", 2, 48000, 5, stop);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "stopped");
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

// The share of blocks that reach the clock end on time depends on the machine's load; the link
// benchmark reports it.
TEST(Session, LoopsAudioBackIntactAtTheKnownDelay) {
  ClockEndScript script;
  script.loop_delay = 300;
  script.jitter_ns = 100'000;
  script.ppm = 80;
  FakeClockEnd end(script);
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  ASSERT_TRUE(eventually([&] { return run.hooks.captured_count() > 48000 * 2; }));
  const auto st = end.stats();  // before the stop, which leaves the clock end without audio
  run.hooks.stop = true;
  EXPECT_EQ(run.wait(), End::Stopped);
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
  EXPECT_GE(run.hooks.promotions.load(), 1u);
  EXPECT_EQ(run.hooks.skipped_frames.load(), 0u);
  EXPECT_EQ(st.copies, 0u) << "nothing is sent twice on loopback";

  // After the first looped-back frame every frame is the follower's own signal 300 frames
  // late, or silence where a block missed the clock end (a scheduling stall of the machine).
  std::lock_guard l(run.hooks.lock);
  std::size_t matched = 0, silent = 0, wrong = 0;
  bool started = false;
  for (const auto& [p, v] : run.hooks.frames) {
    started = started || v[0] != 0.0f;
    if (!started) continue;
    if (p >= 300 && v[0] == signal_at(p - 300, 0) && v[1] == signal_at(p - 300, 1))
      ++matched;
    else if (v[0] == 0.0f && v[1] == 0.0f)
      ++silent;
    else
      ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GT(matched, 48000u);
  // A block the follower sent in its window can still reach the clock end after its deadline
  // when the machine stalls a thread; the end counts what it looped without having it.
  EXPECT_LE(silent, run.hooks.lost_frames.load() + end.stats().missing)
      << "silence only where the follower knew it was late or the clock end missed the block";
}

TEST(Session, LossServedByResendsDoesNotBreakIt) {
  ClockEndScript script;
  script.loop_delay = 100;
  script.lose_every = 100;  // 1 %
  FakeClockEnd end(script);
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  ASSERT_TRUE(eventually([&] { return end.stats().resends_asked >= 20; }));
  const auto st = end.stats();
  run.hooks.stop = true;
  EXPECT_EQ(run.wait(), End::Stopped);
  // The last request may still be on its way.
  EXPECT_GE(st.resends_served + 1, st.resends_asked) << "every lost datagram came again in time";
}

TEST(Session, LossReportsCountIncreases) {
  FakeClockEnd end({});
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  // The follower also reports the frames its own sending skips when a loaded machine stalls its
  // thread: always whole periods, which none of the counts the clock end reports here makes.
  const auto reported = [&] {
    std::lock_guard l(run.hooks.lock);
    std::vector<std::uint64_t> counted;
    for (const std::uint64_t n : run.hooks.losses)
      if (n % ClockEndScript{}.period != 0) counted.push_back(n);
    return counted;
  };
  end.report_loss(100, 3);
  ASSERT_TRUE(eventually([&] { return reported().size() == 1; }));
  end.report_loss(5, 3);  // the first counter restarted
  ASSERT_TRUE(eventually([&] { return reported().size() == 2; }));
  end.report_loss(5, 3);  // no increase, no call
  end.report_loss(6, 4);
  ASSERT_TRUE(eventually([&] { return reported().size() == 3; }));
  run.hooks.stop = true;
  run.wait();
  EXPECT_EQ(reported(), (std::vector<std::uint64_t>{103, 5, 2}));
}

TEST(Session, IncomingFaults) {
  struct Case {
    const char* what;
    void (*set)(ClockEndScript&);
    bool skips;
  };
  const Case cases[] = {
      {"dropped", [](ClockEndScript& s) { s.drop_every = 50; }, true},
      {"duplicated", [](ClockEndScript& s) { s.duplicate = true; }, false},
      {"reordered", [](ClockEndScript& s) { s.reorder = true; }, true},
  };
  for (const auto& c : cases) {
    ClockEndScript script;
    c.set(script);
    FakeClockEnd end(script);
    auto s = claim(end);
    ASSERT_TRUE(s) << s.error();
    Running run(std::move(*s));
    ASSERT_TRUE(eventually([&] { return run.hooks.captured_count() > 24000; })) << c.what;
    run.hooks.stop = true;
    EXPECT_EQ(run.wait(), End::Stopped) << c.what;
    if (c.skips) {
      EXPECT_GT(run.hooks.skipped_frames.load(), 0u) << c.what;
    } else {
      EXPECT_EQ(run.hooks.skipped_frames.load(), 0u) << c.what;
      // Every position arrived, once.
      std::lock_guard l(run.hooks.lock);
      const auto first = run.hooks.frames.begin()->first, last = run.hooks.frames.rbegin()->first;
      EXPECT_EQ(last - first + 1, run.hooks.frames.size()) << c.what;
    }
  }
}

TEST(Session, ReleaseByTheClockEndIsBye) {
  FakeClockEnd end({});
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  ASSERT_TRUE(eventually([&] { return run.hooks.captured_count() > 4800; }));
  end.release();
  EXPECT_EQ(run.wait(), End::Bye);
  EXPECT_EQ(end.stats().releases, 0u) << "nothing is sent back";
}

TEST(Session, SilenceEndsIt) {
  FakeClockEnd end({});  // a lead of 480 frames: 10 ms, so 3 s of silence end it
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  ASSERT_TRUE(eventually([&] { return run.hooks.captured_count() > 4800; }));
  end.fall_silent();
  EXPECT_EQ(run.wait(), End::Silent);
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

TEST(Session, AStopBeforeTheFirstPassEndsItAtOnce) {
  FakeClockEnd end({});
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Recorder hooks;
  hooks.stop = true;
  EXPECT_EQ(follower::run(std::move(*s), hooks), End::Stopped);
  EXPECT_EQ(hooks.promotions.load(), 0u);
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

TEST(Session, AClockThatJumpsBreaksIt) {
  ClockEndScript script;
  script.jump_after = 200;
  script.jump_frames = 48000 * 10;
  FakeClockEnd end(script);
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  EXPECT_EQ(run.wait(), End::Broken) << "more than seven ticks in a row out of reach";
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

TEST(Session, TicksLongerThanThePeriodAreIgnored) {
  ClockEndScript script;
  script.long_ticks = true;  // each would also carry a sequence number far ahead
  FakeClockEnd end(script);
  auto s = claim(end);
  ASSERT_TRUE(s) << s.error();
  Running run(std::move(*s));
  ASSERT_TRUE(eventually([&] { return run.hooks.captured_count() > 48000; }));
  const auto before = end.stats().on_time;
  ASSERT_TRUE(eventually([&] { return end.stats().on_time > before + 100; }))
      << "blocks still follow the ticks";
  run.hooks.stop = true;
  EXPECT_EQ(run.wait(), End::Stopped);
}

}  // namespace
