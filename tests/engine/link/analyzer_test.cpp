// A measurement over the link, end to end: the fake clock end is heard by its beacons, the
// analyzer claims it as input and output, plays pink noise through it and measures the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "src/engine/analyzer/analyzer.hpp"
#include "src/engine/link/listener.hpp"
#include "src/engine/link/peers.hpp"
#include "tests/engine/link/session.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_clock_end.hpp"

namespace {

namespace an = engine::analyzer;
using engine::wire::Snapshot;
using test_support::ClockEndScript;
using test_support::eventually;
using test_support::FakeClockEnd;

struct Names {
  static constexpr const char* module = "Korvane::engine::link";
  static constexpr const char* folder = "korvane-link";
};
class LinkMeasurement : public test_support::ConfigFolderTest<Names> {};

constexpr std::uint64_t LOOP = 240;  // 5 ms

engine::settings::EngineSettings over(const std::string& device) {
  engine::settings::EngineSettings s;
  s.host = "Brisel";
  s.device = device;
  s.out_device = device;
  s.out_channels = {0};
  s.mic_channel = 0;
  s.ref_internal = true;
  s.signal = engine::wire::Signal::Pink;
  s.sample_rate = 48000;
  s.average_secs = 1;  // the link runs in real time
  return s;
}

Snapshot ended(an::Analyzer& a) {
  Snapshot s;
  EXPECT_TRUE(eventually([&] { return !(s = a.snapshot()).running; }));
  return s;
}

}  // namespace

TEST_F(LinkMeasurement, FindsTheLoopDelayCoherently) {
  engine::link::Listener listener([] {}, 0);
  ClockEndScript script;
  script.beacon_port = listener.port();
  script.loop_delay = LOOP;
  script.ppm = 40;
  script.jitter_ns = 100'000;
  FakeClockEnd end(script);
  std::vector<engine::wire::AudioDevice> inputs;
  ASSERT_TRUE(eventually([&] { return !(inputs = engine::link::devices(false)).empty(); }));

  auto run = an::Analyzer::start(over(inputs[0].id), {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  Snapshot live;
  ASSERT_TRUE(eventually([&] { return (live = a.snapshot()).frames > 0; })) << live.status;
  EXPECT_EQ(live.sample_rate, 48000u);
  // The impulse response's direct sound sits at the loop delay, to a frame. Whether every block
  // reaches the clock end in time depends on the machine's load: the link benchmark reports it.
  ASSERT_TRUE(eventually([&] {
    live = a.snapshot();
    return live.frames >= 9 && !live.arrivals.empty();
  })) << live.status;
  const auto peak =
      std::find_if(live.arrivals.begin(), live.arrivals.end(), [](auto& x) { return x.db == 0; });
  ASSERT_NE(peak, live.arrivals.end());
  EXPECT_NEAR(peak->ms, 1000.0 * LOOP / 48000, 1000.0 / 48000);

  // With the delay set to it, the loop is coherent from 100 Hz to 10 kHz. A block that reached
  // the clock end late was looped back as silence, which the measurement rightly shows: take an
  // average that holds no such block. Setting the delay starts the average over; the quiet second
  // before it covers what was still on its way to the analyzer.
  const auto missing = [&] { return end.stats().missing; };
  bool clean = false;
  for (int attempt = 0; attempt < 20 && !clean; ++attempt) {
    const auto before = missing();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (missing() != before) continue;
    // Through another delay first, so that no snapshot from before this start passes for one after.
    a.send(an::cmd::SetDelay{LOOP + 1});
    ASSERT_TRUE(eventually([&] { return (live = a.snapshot()).delay_samples == LOOP + 1; })) << live.status;
    a.send(an::cmd::SetDelay{LOOP});
    ASSERT_TRUE(eventually([&] {
      live = a.snapshot();
      return live.delay_samples == LOOP && live.frames >= 9 && live.fill[5] >= 0.9f;
    })) << live.status;
    clean = missing() == before;
  }
  ASSERT_TRUE(clean) << "every average held a block the clock end looped back unheard";
  std::size_t checked = 0;
  for (const auto& p : live.points) {
    if (p.freq < 100 || p.freq > 10000) continue;
    ++checked;
    EXPECT_GE(p.coherence, 0.95f) << p.freq << " Hz";
    EXPECT_NEAR(p.mag_db, 0.0f, 0.1f) << p.freq << " Hz";
  }
  EXPECT_GT(checked, 100u);
  EXPECT_TRUE(live.running);
  run->reset();
  EXPECT_TRUE(eventually([&] { return end.stats().releases == 1; }));
}

TEST_F(LinkMeasurement, OpeningFailuresOverTheLink) {
  ClockEndScript refusing;
  refusing.refuse = 2;
  FakeClockEnd end(refusing);
  const auto key = link_test::list(end, refusing, 2);
  struct Case {
    std::string device, out_device;
    const char* status;
    bool lost;
  };
  const Case cases[] = {
      {"00000000000000000000000000000099", "00000000000000000000000000000099",
       "Cannot open input: the Brisel link is not on the network", true},
      {key, "another", "Cannot open output: the generator and the microphone must be on one Brisel link",
       false},
      {key, key, "Cannot open input: refused (2)", false},
  };
  for (const auto& c : cases) {
    auto settings = over(c.device);
    settings.out_device = c.out_device;
    auto run = an::Analyzer::start(settings, {});
    ASSERT_TRUE(run);
    const auto s = ended(**run);
    EXPECT_EQ(s.status, c.status);
    EXPECT_TRUE(s.warning) << c.status;
    EXPECT_EQ(s.lost, c.lost) << c.status;
  }
}

TEST_F(LinkMeasurement, APeerThatLeavesLosesTheInput) {
  ClockEndScript script;
  FakeClockEnd end(script);
  auto run = an::Analyzer::start(over(link_test::list(end, script, 2)), {});
  ASSERT_TRUE(run);
  ASSERT_TRUE(eventually([&] { return (*run)->snapshot().frames > 0; }));
  end.release();
  const auto s = ended(**run);
  EXPECT_EQ(s.status, "Input device lost");
  EXPECT_TRUE(s.lost);
}

TEST_F(LinkMeasurement, StoppingDuringTheClaimWritesNoStatus) {
  ClockEndScript script;
  script.ignore_claims = true;
  FakeClockEnd end(script);
  auto [commands, received] = channel::queue<an::Cmd>();
  an::SharedSnapshot snapshot;
  snapshot.value.status = "before";
  std::jthread thread([&, device = link_test::list(end, script, 2), received = std::move(received)](
                          std::stop_token stop) mutable {
    an::run(an::Params::of(over(device), {}), std::move(received), snapshot, stop);
  });
  ASSERT_TRUE(eventually([&] { return end.stats().claims > 0; }));
  thread.request_stop();
  thread.join();
  EXPECT_FALSE(snapshot.value.status.starts_with("Cannot open")) << snapshot.value.status;
  const auto logged = events();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const auto& e) {
    return e.message == "Brask Link claim given up, the run stopped e=stopped";
  }));
}
