// Finding and following the delay on the virtual room, faster than real time: the search
// finds the room's delay, the tracker measures a drifting clock and follows a buffer jump,
// and a sine ends the search.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "src/engine/analyzer/analyzer.hpp"
#include "tests/engine/analyzer/fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/slowdown.hpp"
#include "tests/support/virtual_host.hpp"

namespace an = engine::analyzer;
using engine::wire::Signal;
using engine::wire::Snapshot;
using test_support::eventually;

namespace {

class Tracking : public analyzer_test::AnalyzerTest {
 protected:
  // Whether the analyzer has logged an event starting with `start` and holding `part`.
  bool seen(std::string_view start, std::string_view part) {
    for (auto& e : events()) log_.push_back(std::move(e.message));
    for (const auto& m : log_)
      if (m.starts_with(start) && m.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::vector<std::string> log_;
};

// A room without a filter, so the response's phase is flat once its delay is set.
audio::virt::Settings room(double speed) {
  audio::virt::Settings s;
  s.speed = test_support::paced(speed);
  s.filter.kind = audio::virt::FilterKind::None;
  return s;
}

// Pink noise on output 1; the microphone on input 1; the reference on input 2, or the
// generator's own samples when `internal`, so a slip of the input shows against it.
engine::settings::EngineSettings pink(bool internal) {
  engine::settings::EngineSettings s;
  s.host = "Virtual";
  s.device = "Virtual:room";
  s.out_device = "Virtual:room";
  s.out_channels = {0};
  s.mic_channel = 0;
  s.ref_channel = 1;
  s.ref_internal = internal;
  s.signal = Signal::Pink;
  s.sample_rate = 48000;
  s.delay_ms = 0;
  return s;
}

// Finds the delay and sets it; the delay set.
std::uint64_t find_and_set(an::Analyzer& a) {
  a.send(an::cmd::FindDelay{});
  Snapshot s;
  EXPECT_TRUE(eventually([&] { return (s = a.snapshot()).found_delay.has_value(); })) << s.status;
  const std::uint64_t found = s.found_delay.value_or(0);
  a.send(an::cmd::SetDelay{found});
  return found;
}

}  // namespace

TEST_F(Tracking, FindDelayFindsTheRoomsDelayAndSettingItFlattensThePhase) {
  const auto r = room(20);
  auto host = test_host::install(r);
  auto run = an::Analyzer::start(pink(false), {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  a.send(an::cmd::FindDelay{});
  Snapshot s;
  ASSERT_TRUE(eventually([&] { return (s = a.snapshot()).status == "Finding delay"; })) << s.status;
  ASSERT_TRUE(eventually([&] { return (s = a.snapshot()).found_delay.has_value(); })) << s.status;
  // 5 ms at 48 kHz.
  EXPECT_NEAR(double(*s.found_delay), 240.0, 1.0);
  EXPECT_GT(s.found_quality, 6.0f);
  EXPECT_TRUE(seen("delay found", "lag="));

  a.send(an::cmd::SetDelay{*s.found_delay});
  ASSERT_TRUE(eventually([&] {
    s = a.snapshot();
    return s.delay_samples == 240 && s.frames >= 9 && !s.status.starts_with("Averaging");
  })) << s.status;
  EXPECT_FALSE(s.found_delay);
  std::size_t checked = 0;
  for (const auto& p : s.points) {
    if (p.freq < 200 || p.freq > 5000 || p.coherence < 0.9f) continue;
    ++checked;
    EXPECT_NEAR(p.phase_deg, 0.0f, 10.0f) << p.freq << " Hz";
  }
  EXPECT_GT(checked, 100u);
}

TEST_F(Tracking, ADriftingClockIsMeasuredAndShown) {
  // 15 ppm at 5 times real time: 7 samples between tracker passes, so the baseline and the
  // five drift points over more than 30 s all stay within the lock.
  auto r = room(5);
  r.drift_ppm = 15;
  auto host = test_host::install(r);
  auto run = an::Analyzer::start(pink(true), {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  find_and_set(a);
  Snapshot s;
  const std::string shown = "Clocks drift ";
  ASSERT_TRUE(
      eventually([&] { return (s = a.snapshot()).status.starts_with(shown); }, std::chrono::seconds(60)))
      << s.status;
  EXPECT_TRUE(s.status.ends_with(" ppm: input and output are not on one clock")) << s.status;
  EXPECT_TRUE(s.warning);
  // The input runs fast, so the microphone falls behind the generator's own samples less and less.
  float ppm = 0;
  const auto number = s.status.substr(shown.size());
  std::from_chars(number.data() + (number.front() == '+'), number.data() + number.size(), ppm);
  EXPECT_NEAR(ppm, -15.0f, 1.5f) << s.status;
}

TEST_F(Tracking, AJumpOfTheBuffersIsFollowed) {
  // At real time. The room's output and input run on threads of their own; faster, a busy
  // machine holding one of them back for a moment puts the streams a whole history apart (at 20
  // times real time 68 ms does), the analyzer pairs them afresh at another offset, and the lock
  // moves by something other than the jump under test. At real time that takes a 1.4 s stall,
  // while an input ahead of the output waits for it at most 250 ms. The tracker runs on the real
  // clock either way, so the test takes hardly longer.
  auto host = test_host::install(room(1));
  auto run = an::Analyzer::start(pink(true), {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  const auto found = find_and_set(a);
  ASSERT_TRUE(
      eventually([&] { return seen("drift estimate", "action=Baseline"); }, std::chrono::seconds(60)));
  // The input slips back 5 ms: the microphone arrives that much later.
  host->shift("room", -240);
  Snapshot s;
  ASSERT_TRUE(eventually([&] { return (s = a.snapshot()).status == "Lock moved +5.0 ms, followed"; },
                         std::chrono::seconds(60)))
      << s.status;
  EXPECT_FALSE(s.warning);
  EXPECT_EQ(s.delay_samples, found + 240);
  EXPECT_TRUE(seen("lock followed a buffer jump", "step=240"));
  EXPECT_TRUE(seen("drift estimate", "action=Pending"));
}

TEST_F(Tracking, ASineEndsTheSearchWithANote) {
  auto host = test_host::install(room(20));
  auto settings = pink(false);
  settings.signal = Signal::Sine;
  auto run = an::Analyzer::start(settings, {});
  ASSERT_TRUE(run);
  (*run)->send(an::cmd::FindDelay{});
  Snapshot s;
  ASSERT_TRUE(eventually([&] {
    s = (*run)->snapshot();
    return s.status == "Sine carries no delay information; use noise or a sweep";
  })) << s.status;
  EXPECT_FALSE(s.warning);
  EXPECT_FALSE(s.found_delay);
}
