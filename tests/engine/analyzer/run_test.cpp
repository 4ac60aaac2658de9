// Runs on the virtual room, in process and faster than real time: the measured response
// against the room's own filter, captures, calibration, the statuses a run ends with, and
// the sweep layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <future>
#include <numbers>
#include <set>
#include <string>

#include "src/engine/analyzer/analyzer.hpp"
#include "src/engine/miccal/miccal.hpp"
#include "src/engine/tf/grid.hpp"
#include "tests/engine/analyzer/fixture.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/slowdown.hpp"
#include "tests/support/virtual_host.hpp"

namespace an = engine::analyzer;
using engine::wire::Signal;
using engine::wire::Snapshot;
using test_support::eventually;

namespace {

// The default room, 20 times faster than real time.
audio::virt::Settings room() {
  audio::virt::Settings s;
  s.speed = test_support::paced(20);
  return s;
}

// Pink noise on output 1 of the room; microphone on input 1, reference on input 2.
engine::settings::EngineSettings pink_on_the_room() {
  engine::settings::EngineSettings s;
  s.host = "Virtual";
  s.device = "Virtual:room";
  s.out_device = "Virtual:room";
  s.out_channels = {0};
  s.mic_channel = 0;
  s.ref_channel = 1;
  s.signal = Signal::Pink;
  s.sample_rate = 48000;
  return s;
}

// What the microphone hears of the output: the room's gain and peak filter (RBJ cookbook).
std::complex<double> room_response(const audio::virt::Settings& s, double f, double fs = 48000) {
  const double w0 = 2 * std::numbers::pi * s.filter.freq / fs;
  const double alpha = std::sin(w0) / (2 * s.filter.q), A = std::pow(10.0, s.filter.gain_db / 40);
  const double b0 = 1 + alpha * A, b1 = -2 * std::cos(w0), b2 = 1 - alpha * A;
  const double a0 = 1 + alpha / A, a1 = -2 * std::cos(w0), a2 = 1 - alpha / A;
  const auto z1 = std::polar(1.0, -2 * std::numbers::pi * f / fs), z2 = z1 * z1;
  return std::pow(10.0, s.gain_db / 20) * (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

constexpr float COHERENT = 0.9f;
constexpr std::size_t LEAST_COHERENT = 150;

std::size_t coherent_points(const std::vector<engine::tf::Point>& points) {
  return std::count_if(points.begin(), points.end(), [](const auto& p) { return p.coherence >= COHERENT; });
}

// Every point with coherence 0.9 or more lies within 0.5 dB and 5 degrees of the room; at
// least `least` points are checked.
void expect_room(const std::vector<engine::tf::Point>& points, const audio::virt::Settings& s,
                 float offset_db, std::size_t least = LEAST_COHERENT) {
  ASSERT_EQ(points.size(), 240u);
  EXPECT_GE(coherent_points(points), least);
  for (const auto& p : points) {
    if (p.coherence < COHERENT) continue;
    const auto h = room_response(s, p.freq);
    EXPECT_NEAR(p.mag_db, 20 * std::log10(std::abs(h)) + offset_db, 0.5) << p.freq << " Hz";
    const double phase = std::remainder(p.phase_deg - std::arg(h) * 180 / std::numbers::pi, 360.0);
    EXPECT_NEAR(phase, 0.0, 5.0) << p.freq << " Hz";
  }
}

// The layer-0 averaging of the default settings at 48 kHz has filled, and the accumulated
// curve is confident around 1 kHz.
bool averaged(const Snapshot& s) { return s.frames >= 9 && !s.points.empty() && s.fill[5] >= 0.9f; }

// A busy machine can hold the analysis back until the faster-than-real-time room drops input,
// and the windows across the gap are less coherent: the view is checked once its average has
// settled again.
bool settled(const Snapshot& s) { return averaged(s) && coherent_points(s.points) >= LEAST_COHERENT; }

Snapshot ended(an::Analyzer& a) {
  Snapshot s;
  EXPECT_TRUE(eventually([&] { return !(s = a.snapshot()).running; }));
  return s;
}

class AnalyzerRun : public analyzer_test::AnalyzerTest {};

}  // namespace

TEST_F(AnalyzerRun, MeasuresTheRoomAndCapturesWhatItShows) {
  const auto s = room();
  auto host = test_host::install(s);
  auto settings = pink_on_the_room();
  settings.delay_ms = float(s.delay_ms);
  auto run = an::Analyzer::start(settings, {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  EXPECT_EQ(a.snapshot().status, "Opening input");
  EXPECT_EQ(a.snapshot().gate, 0.7f);

  Snapshot live;
  ASSERT_TRUE(eventually([&] { return settled(live = a.snapshot()); })) << live.status;
  EXPECT_TRUE(live.running);
  EXPECT_EQ(live.sample_rate, 48000u);
  EXPECT_EQ(live.frame, 32768u);
  EXPECT_EQ(live.delay_samples, 240u);
  EXPECT_TRUE(live.accumulating);
  EXPECT_TRUE(live.status.starts_with("Accumulating 0:0")) << live.status;
  expect_room(live.points, s, 0);
  // The delay set is the room's: the first arrival is at time zero.
  ASSERT_FALSE(live.arrivals.empty());
  EXPECT_NEAR(live.arrivals.front().ms, 0.0f, 0.05f);
  EXPECT_EQ(live.ir.size(), 600u);
  EXPECT_EQ(live.spectrum.size(), 240u);

  // The capture is taken from the accumulated view, once that has settled too: on a busy
  // machine it can trail the live view.
  ASSERT_TRUE(eventually([&] {
    return coherent_points((live = a.snapshot()).accumulated) >= LEAST_COHERENT;
  })) << live.status;
  std::promise<engine::trace::Trace> reply;
  auto trace = reply.get_future();
  a.send(an::cmd::Snap{std::move(reply), "Take 1"});
  ASSERT_EQ(trace.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto t = trace.get();
  ASSERT_TRUE(t.validate()) << t.validate().error();
  EXPECT_EQ(t.name, "Take 1");
  EXPECT_EQ(t.layers.size(), 4u);
  EXPECT_EQ(t.fs, 48000u);
  EXPECT_EQ(t.delay_samples, 240u);
  EXPECT_EQ(t.gate, 0.7f);
  // The capture is what the accumulated view shows.
  live = a.snapshot();
  for (std::size_t i = 0; i < 240; ++i) {
    if (live.accumulated[i].coherence < 0.9f) continue;
    EXPECT_NEAR(t.points[i].mag_db, live.accumulated[i].mag_db, 0.5f) << i;
    EXPECT_NEAR(std::remainder(t.points[i].phase_deg - live.accumulated[i].phase_deg, 360.0f), 0.0f, 5.0f)
        << i;
  }
  expect_room(t.points, s, 0);

  // Without the delay the direct sound sits at the room's delay.
  a.send(an::cmd::SetDelay{0});
  ASSERT_TRUE(eventually([&] {
    live = a.snapshot();
    return live.delay_samples == 0 && averaged(live) && !live.arrivals.empty() && live.arrivals.back().ms > 1;
  }));
  // (The small layers lose coherence at high frequencies to the uncompensated delay, which
  // rounds the envelope into side lobes around the peak.)
  const auto peak =
      std::find_if(live.arrivals.begin(), live.arrivals.end(), [](auto& a) { return a.db == 0; });
  ASSERT_NE(peak, live.arrivals.end());
  EXPECT_NEAR(peak->ms, s.delay_ms, 0.05);

  run->reset();  // stops and joins
}

TEST_F(AnalyzerRun, StopEndsTheRunAndDropsWhatWaitsBehindIt) {
  auto host = test_host::install(room());
  auto [commands, received] = channel::queue<an::Cmd>();
  an::SharedSnapshot snapshot;
  snapshot.value.running = true;
  std::jthread thread([&, received = std::move(received)](std::stop_token stop) mutable {
    an::run(an::Params::of(pink_on_the_room(), {}), std::move(received), snapshot, stop);
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(snapshot.lock);
    return snapshot.value.frames > 0;
  }));
  std::promise<engine::trace::Trace> before, after;
  auto answered = before.get_future(), dropped = after.get_future();
  commands.send(an::cmd::Snap{std::move(before), "before"});
  commands.send(an::cmd::Stop{});
  commands.send(an::cmd::Snap{std::move(after), "after"});
  thread.join();
  EXPECT_EQ(answered.get().name, "before");
  EXPECT_THROW(dropped.get(), std::future_error);
  EXPECT_EQ(snapshot.value.status, "Stopped");
  EXPECT_FALSE(snapshot.value.warning);
  EXPECT_FALSE(snapshot.value.running);
  EXPECT_FALSE(snapshot.value.lost);
  // Once the run has ended, commands go nowhere.
  std::promise<engine::trace::Trace> late;
  auto nobody = late.get_future();
  commands.send(an::cmd::Snap{std::move(late), "late"});
  EXPECT_THROW(nobody.get(), std::future_error);
}

TEST_F(AnalyzerRun, ACalibrationFromTheLibraryShiftsTheLevelByItsValue) {
  const auto s = room();
  auto host = test_host::install(s);
  auto name = engine::miccal::add("flat.txt", "* a flat microphone\n1000 2.5\n");
  ASSERT_TRUE(name) << name.error();
  auto settings = pink_on_the_room();
  settings.delay_ms = float(s.delay_ms);
  settings.mic_cal_path = *name;
  auto run = an::Analyzer::start(settings, engine::miccal::load(settings.mic_cal_path));
  ASSERT_TRUE(run);
  Snapshot live;
  ASSERT_TRUE(eventually([&] { return settled(live = (*run)->snapshot()); })) << live.status;
  expect_room(live.points, s, -2.5f);
  expect_room(live.accumulated, s, -2.5f, 100);

  // A file that is no calibration is refused and changes nothing.
  EXPECT_EQ(engine::miccal::add("flat.txt", "not a table\n").error(),
            "Not a calibration file: no frequency / dB pairs found");
  EXPECT_EQ(engine::miccal::list(), std::vector<std::string>{"flat.txt"});
  EXPECT_EQ(engine::miccal::load("flat.txt"), std::vector<float>(240, 2.5f));
}

TEST_F(AnalyzerRun, OpeningFailuresEndTheRunWithTheirText) {
  auto host = test_host::install(room());
  struct Case {
    std::function<void(engine::settings::EngineSettings&)> change;
    const char* status;
  };
  const Case cases[] = {
      {[](auto& s) {
         s.out_channels = {0, 2};
       },
       "Cannot open output: output has 2 channels, channel 3 not available"},
      {[](auto& s) {
         s.out_device.clear();
         s.ref_internal = true;
       },
       "Cannot open output: pick an output device for the generator"},
      {[](auto& s) { s.device = "Virtual:gone"; }, "Cannot open input: audio device not found"},
      {[](auto& s) { s.mic_channel = 5; },
       "Cannot open input: device has 2 channels, mic 6 / reference 2 not available"},
  };
  for (const auto& c : cases) {
    auto settings = pink_on_the_room();
    c.change(settings);
    auto run = an::Analyzer::start(settings, {});
    ASSERT_TRUE(run);
    const auto end = ended(**run);
    EXPECT_EQ(end.status, c.status);
    EXPECT_TRUE(end.warning) << c.status;
    EXPECT_FALSE(end.lost) << c.status;
  }
}

TEST_F(AnalyzerRun, ADeviceRemovedMidRunEndsItAsLost) {
  // The room goes away once the run has measured.
  {
    auto host = test_host::install(room());
    auto run = an::Analyzer::start(pink_on_the_room(), {});
    ASSERT_TRUE(run);
    ASSERT_TRUE(eventually([&] { return (*run)->snapshot().frames > 0; })) << (*run)->snapshot().status;
    host->remove_device("room");
    const auto end = ended(**run);
    EXPECT_EQ(end.status, "Input device lost");
    EXPECT_TRUE(end.warning);
    EXPECT_TRUE(end.lost);
    const auto logged = events();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](auto& e) {
      return e.message ==
             "input stream error err=" + std::string(audio::kind_text(audio::ErrorKind::DeviceNotAvailable));
    }));
  }
  // With the generator as the reference, losing its output ends the run first.
  auto host = test_host::install(room());
  auto settings = pink_on_the_room();
  settings.ref_internal = true;
  auto run = an::Analyzer::start(settings, {});
  ASSERT_TRUE(run);
  ASSERT_TRUE(eventually([&] { return (*run)->snapshot().frames > 0; })) << (*run)->snapshot().status;
  host->remove_device("room");
  const auto end = ended(**run);
  EXPECT_EQ(end.status, "Output device lost");
  EXPECT_TRUE(end.lost);
}

TEST_F(AnalyzerRun, ASweepGetsOneLayerAndSwitchingToNoiseRebuildsTheLayers) {
  auto host = test_host::install(room());
  auto settings = pink_on_the_room();
  settings.signal = Signal::Sweep;
  settings.sweep_secs = 4;
  auto run = an::Analyzer::start(settings, {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  Snapshot live;
  ASSERT_TRUE(eventually([&] { return !(live = a.snapshot()).harmonics.empty(); })) << live.status;
  EXPECT_EQ(live.frame, 192000u);
  ASSERT_EQ(live.harmonics.size(), 4u);
  for (std::uint8_t k = 0; k < 4; ++k) EXPECT_EQ(live.harmonics[k].first, k + 2);

  a.send(an::cmd::Generator{1000, 4, -20, Signal::Pink});
  ASSERT_TRUE(eventually([&] { return (live = a.snapshot()).frame == 32768 && live.frames >= 2; }));
  // A new level alone keeps the layers and what they averaged.
  a.send(an::cmd::Generator{1000, 4, -26, Signal::Pink});
  const auto before = live.frames;
  ASSERT_TRUE(eventually([&] { return (live = a.snapshot()).frames > before; }));
  EXPECT_EQ(live.frame, 32768u);
  // A sweep the run cannot hold ends it with a word instead of gigabytes.
  a.send(an::cmd::Generator{1000, 100, -20, Signal::Sweep});
  const auto end = ended(a);
  EXPECT_EQ(end.status, "Sweep too long to analyse at 48000 Hz, pick a shorter one");
  EXPECT_FALSE(end.lost);
}

TEST_F(AnalyzerRun, AReaderOfChangesOnlyNeverHoldsAStaleSnapshot) {
  // At the room's own pace the views change a few times a second and the status's seconds
  // apart from them, as in a show.
  auto real_time = room();
  real_time.speed = 1;
  auto host = test_host::install(real_time);
  auto settings = pink_on_the_room();
  settings.average_secs = 0.5f;
  auto run = an::Analyzer::start(settings, {});
  ASSERT_TRUE(run);
  an::Analyzer& a = **run;
  std::uint64_t seen = 0;
  auto held = a.snapshot_since(seen);
  ASSERT_TRUE(held) << "the first read always has a value";
  std::size_t changes = 0, repeats = 0;
  std::set<std::string> seconds;  // of "Accumulating m:ss, …": they change apart from the views
  // Whenever it says nothing changed, what it holds is what the run shows; the check runs
  // until views, levels and the status have changed a few times and passes have repeated.
  ASSERT_TRUE(eventually([&] {
    const std::uint64_t before = seen;
    if (auto fresh = a.snapshot_since(seen)) {
      EXPECT_NE(seen, before);
      held = std::move(fresh);
      ++changes;
    } else if (const Snapshot now = a.snapshot(); !(now == *held)) {
      // The run changed between the two reads: the next read has it.
      auto next = a.snapshot_since(seen);
      EXPECT_TRUE(next) << "a change without a new version";
      if (next) held = std::move(next);
    } else {
      ++repeats;
    }
    if (held->status.starts_with("Accumulating")) seconds.insert(held->status.substr(0, held->status.find(',')));
    return !held->points.empty() && changes >= 5 && repeats >= 5 && seconds.size() >= 3;
  }));
}

TEST_F(AnalyzerRun, TheStartingDelayIsTheSettingInWholeSamples) {
  auto host = test_host::install(test_host::quiet());
  const std::pair<float, std::uint64_t> cases[] = {
      {2.5f, 120}, {-1.0f, 0}, {NAN, 0}, {0.01f, 0}, {0.0105f, 1}};
  for (const auto& [ms, samples] : cases) {
    auto settings = pink_on_the_room();
    settings.delay_ms = ms;
    auto run = an::Analyzer::start(settings, {});
    ASSERT_TRUE(run);
    Snapshot live;
    ASSERT_TRUE(eventually([&] { return (live = (*run)->snapshot()).frame != 0; })) << live.status;
    EXPECT_EQ(live.delay_samples, samples) << ms;
  }
}

TEST_F(AnalyzerRun, AThreadThatFailsLeavesAFinalStatus) {
  auto host = test_host::install(test_host::quiet());
  auto run = an::Analyzer::start(pink_on_the_room(), {});
  ASSERT_TRUE(run);
  ASSERT_TRUE(eventually([&] { return (*run)->snapshot().frame != 0; }));
  // A reply that was already given cannot be given again: the capture throws on the thread.
  std::promise<engine::trace::Trace> used;
  used.set_value({});
  (*run)->send(an::cmd::Snap{std::move(used), "twice"});
  const auto end = ended(**run);
  EXPECT_EQ(end.status, "Input stream failed, start again");
  EXPECT_TRUE(end.warning);
  EXPECT_FALSE(end.lost);
  const auto logged = events();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](auto& e) {
    return e.level == spdlog::level::err && e.message.starts_with("analyzer thread failed");
  }));
}
