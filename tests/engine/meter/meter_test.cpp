// The meter thread on the virtual room's microphone, faster than real time: levels and
// weightings through the whole path, LAeq, clipping, and the statuses it ends with.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "src/engine/generator/open.hpp"
#include "src/engine/meter/meter.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/virtual_host.hpp"

namespace m = engine::meter;
namespace gen = engine::generator;
using engine::wire::MeterSnapshot;
using test_support::eventually;

namespace {

struct Names {
  static constexpr const char* module = "Korvane::engine::meter";
  static constexpr const char* folder = "korvane-meter";
};

class MeterRun : public test_support::ConfigFolderTest<Names> {};

// Windows of 1 and 2 s by default, so that two seconds of buckets already fill both. A test that
// needs them further apart passes its own.
m::Params mic(std::uint32_t leq_short = 1, std::uint32_t leq_long = 2) {
  m::Params p;
  p.host = "Virtual";
  p.device = "Virtual:mic";
  p.leq_short_secs = leq_short;
  p.leq_long_secs = leq_long;
  return p;
}

// A sine on the room's first output, which the microphone hears unchanged in a quiet room.
struct Tone {
  // Shared with the open output, so that level() can change the tone while it plays.
  std::shared_ptr<gen::SharedParams> params = std::make_shared<gen::SharedParams>();
  gen::Output output;

  // The params are filled in before gen::open gets the pointer, so no lock is taken here. ASSERT
  // macros cannot be used in a constructor: a failed open is recorded by EXPECT_TRUE, and the
  // output stays as default-constructed.
  Tone(float hz, float db) {
    params->params = {hz, 4.0f, db, engine::wire::Signal::Sine};
    auto out = gen::open("Virtual", "Virtual:room", {0}, 48000, params, nullptr);
    EXPECT_TRUE(out) << out.error();
    if (out) output = std::move(*out);
  }
  void level(float db) {
    std::lock_guard lock(params->lock);
    params->params.gen_db = db;
  }
};

// The view once `secs` seconds of LAeq buckets are complete (the 1 s levels have settled).
MeterSnapshot settled(m::Meter& meter, std::uint32_t secs) {
  // The predicate stores each snapshot in v, so the view returned is the very one that met the
  // condition. On a timeout the failure is recorded and the last view is still returned. Do not
  // ask for more than the longer window: leq_secs stops counting there, at 2 with the defaults of
  // mic().
  MeterSnapshot v;
  EXPECT_TRUE(eventually([&] { return (v = meter.snapshot()).leq_secs >= secs; })) << v.status;
  return v;
}

// Status, warning and lost are read from the same snapshot that first showed running as false, so
// they belong together.
MeterSnapshot ended(const m::Meter& meter) {
  MeterSnapshot v;
  EXPECT_TRUE(eventually([&] { return !(v = meter.snapshot()).running; }));
  return v;
}

}  // namespace

TEST_F(MeterRun, WeightsSinesAsTheStandardSaysThroughTheWholePath) {
  auto quiet = test_host::quiet();
  quiet.speed = 50;
  auto host = test_host::install(quiet);
  struct Case {
    float hz, a_minus_z, c_minus_z, within;
  };
  for (const auto& c :
       {Case{1000, 0.0f, 0.0f, 0.1f}, Case{100, -19.1f, -0.3f, 0.3f}, Case{8000, -1.1f, -3.0f, 0.3f}}) {
    // Locals go in reverse order: at the end of each case the meter is destroyed first, then the
    // tone, while the host lives on for the next case.
    Tone tone(c.hz, -20);
    auto meter = m::Meter::start(mic(5, 8));
    const auto v = settled(*meter, 8);
    EXPECT_EQ(v.status, "Metering") << c.hz;
    EXPECT_TRUE(v.running);
    EXPECT_FALSE(v.warning);
    EXPECT_EQ(v.sample_rate, 48000u);
    // A quarter of an 8192-sample frame: 2048 / 48000 is about 42.7 ms.
    EXPECT_FLOAT_EQ(v.hop_secs, 2048.0f / 48000);
    // -20 dB of full scale, a sine: its RMS is 3 dB lower.
    EXPECT_NEAR(v.spl_db[0], -23.01f, 0.1f) << c.hz;
    EXPECT_NEAR(v.mic_db, -23.01f, 0.1f) << c.hz;
    EXPECT_NEAR(v.spl_db[1] - v.spl_db[0], c.a_minus_z, c.within) << c.hz;
    EXPECT_NEAR(v.spl_db[2] - v.spl_db[0], c.c_minus_z, c.within) << c.hz;
    // LAeq over each window is the A level of the steady sine.
    EXPECT_NEAR(v.leq_db[0], v.spl_db[1], 0.05f) << c.hz;
    EXPECT_NEAR(v.leq_db[1], v.spl_db[1], 0.05f) << c.hz;
    EXPECT_EQ(v.leq_secs, 8u);
    // The maximum of the long window is taken only once that window is covered, which waiting for
    // 8 s ensures. With a steady sine it then equals the current value.
    EXPECT_NEAR(v.max_db[4], v.leq_db[1], 0.05f) << c.hz;
  }
}

TEST_F(MeterRun, ResetRestartsLeqAndMaximaWhileTheFramesGoOn) {
  // Slow enough that the first second after the reset is seen.
  auto quiet = test_host::quiet();
  // At four times real time, the second in which leq_secs reads 0 lasts about 250 ms, long enough
  // for polling to catch it.
  quiet.speed = 4;
  auto host = test_host::install(quiet);
  Tone tone(1000, -20);
  auto meter = m::Meter::start(mic());
  const auto before = settled(*meter, 2);
  // Shows that a maximum was really held before the reset: it would be minus infinity if none had
  // been taken.
  EXPECT_GT(before.max_db[3], -30.0f);
  meter->send(m::cmd::Reset{});
  MeterSnapshot v;
  // Within the first second after the reset the bucket list is empty again.
  ASSERT_TRUE(eventually([&] {
    // Both conditions must hold in one snapshot. leq_secs had reached 2, so a 0 can only come from
    // the reset, and a higher frame count shows that the analysis went on without starting over.
    v = meter->snapshot();
    return v.frames > before.frames && v.leq_secs == 0;
  }));
  v = settled(*meter, 2);
  EXPECT_NEAR(v.leq_db[1], -23.01f, 0.1f);
  EXPECT_NEAR(v.max_db[4], v.leq_db[1], 0.1f);
}

TEST_F(MeterRun, ClippingShowsForItsHoldTime) {
  auto host = test_host::install();
  Tone tone(1000, 0);
  auto meter = m::Meter::start(mic());
  MeterSnapshot v;
  // Clipping replaces the status and raises the warning, but the meter keeps running.
  ASSERT_TRUE(eventually([&] { return (v = meter->snapshot()).clipping; }));
  EXPECT_EQ(v.status, "Microphone clipping");
  EXPECT_TRUE(v.warning);
  EXPECT_TRUE(v.running);

  tone.level(-20);
  // Taken after the level has dropped. Only a lower bound on the hold is checked, so a late poll
  // on a busy machine cannot fail it.
  const auto quiet_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return (v = meter->snapshot()).status == "Metering"; }));
  // The last clipped samples came at most a few milliseconds after the level dropped.
  EXPECT_GE(std::chrono::steady_clock::now() - quiet_from, std::chrono::milliseconds(1900));
  EXPECT_FALSE(v.clipping);
  EXPECT_FALSE(v.warning);
}

TEST_F(MeterRun, InputsItCannotOpenEndWithTheReason) {
  auto host = test_host::install();
  struct Case {
    const char* host;
    const char* device;
    const char* status;
  };
  // The first status is given in full. The second stops after the colon, which leaves the wording
  // of the reason open.
  for (const auto& c :
       {Case{"Brisel", "Brisel:1234",
             "Cannot open input: the SPL meter reads an audio device; a Brisel link measures in the transfer "
             "view"},
        Case{"Virtual", "Virtual:nowhere", "Cannot open input: "}}) {
    auto p = mic();
    p.host = c.host;
    p.device = c.device;
    auto meter = m::Meter::start(p);
    const auto v = ended(*meter);
    EXPECT_TRUE(v.status.starts_with(c.status)) << v.status;
    EXPECT_TRUE(v.warning);
    // An input that never opened is not a lost one. This flag is what sets the two endings apart.
    EXPECT_FALSE(v.lost);
  }
}

TEST_F(MeterRun, ALostInputEndsTheMeterForTheEngineToTryAgain) {
  auto host = test_host::install();
  auto meter = m::Meter::start(mic());
  // The input must be open before the device goes: removed earlier, it could end as a failed open,
  // with lost false.
  ASSERT_TRUE(eventually([&] { return meter->snapshot().status == "Metering"; }));
  host->remove_device("mic");
  const auto v = ended(*meter);
  EXPECT_EQ(v.status, "Input device lost");
  EXPECT_TRUE(v.warning);
  EXPECT_TRUE(v.lost);
}

TEST_F(MeterRun, StopEndsTheThreadWithStopped) {
  auto host = test_host::install();
  auto [commands, received] = channel::queue<m::Cmd>();
  m::SharedSnapshot snapshot;
  // Set by hand because run is called directly here, so the false expected below shows that run
  // cleared it.
  snapshot.value.running = true;
  commands.send(m::cmd::PeakDecay{-3});
  // Queued before run starts. The call is on the test's own thread and would block without it, and
  // once it returns the snapshot can be read without waiting.
  commands.send(m::cmd::Stop{});
  m::run(mic(), std::move(received), snapshot);
  EXPECT_EQ(snapshot.value.status, "Stopped");
  EXPECT_FALSE(snapshot.value.running);
  EXPECT_FALSE(snapshot.value.warning);
  EXPECT_FALSE(snapshot.value.lost);
  EXPECT_EQ(snapshot.value.sample_rate, 48000u);
}

// Ended acts when it goes out of scope, hence the inner braces. If running is still true by then,
// the thread ended without reporting why, and the guard marks it as lost. A snapshot that already
// says it stopped keeps its status.
TEST(MeterEnded, AThreadThatEndsWhileRunningSaysMeterStopped) {
  m::SharedSnapshot running;
  running.value.running = true;
  running.value.status = "Metering";
  { m::Ended guard(running); }
  EXPECT_EQ(running.value.status, "Meter stopped");
  EXPECT_TRUE(running.value.warning);
  EXPECT_TRUE(running.value.lost);
  EXPECT_FALSE(running.value.running);

  m::SharedSnapshot stopped;
  stopped.value.status = "Stopped";
  { m::Ended guard(stopped); }
  EXPECT_EQ(stopped.value.status, "Stopped");
  EXPECT_FALSE(stopped.value.warning);
}
