// Opening a local output: failures, the lost flag, and what it plays.
#include <gtest/gtest.h>

#include <vector>

#include "src/engine/capture/shared.hpp"
#include "src/engine/generator/open.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/virtual_host.hpp"

using audio::ErrorKind;
namespace gen = engine::generator;

namespace {

using test_support::eventually;

// Makes a new object on each call, so no two outputs in these tests share parameters: a 1000 Hz
// sine at -20 dB.
std::shared_ptr<gen::SharedParams> sine() {
  auto p = std::make_shared<gen::SharedParams>();
  p->params = {1000, 4, -20, gen::Signal::Sine};
  return p;
}

}  // namespace

TEST(OutputOpen, FailuresNameWhatIsWrong) {
  auto host = test_host::install();
  struct Case {
    const char* host;
    const char* device;
    std::vector<std::uint64_t> channels;
    std::string error;
  };
  // Channels are requested from 0 but reported from 1: asking for {0, 2} on two outputs names
  // channel 3.
  const Case cases[] = {
      {"ALSA", "Virtual:room", {0}, "audio host ALSA not available"},
      {"Virtual", "Virtual:mic", {0}, "audio device not found"},  // input only
      {"Virtual", "Virtual:room", {0, 2}, "output has 2 channels, channel 3 not available"},
  };
  for (const auto& c : cases) {
    // The tap is optional; a null one must not get in the way of the error being tested.
    auto r = gen::open(c.host, c.device, c.channels, 48000, sine(), nullptr);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // Host, device and channel are valid here, so the failure can only come from starting the
  // stream.
  host->fail_next(audio::virt::Operation::Start, ErrorKind::DeviceBusy);
  EXPECT_EQ(gen::open("Virtual", "Virtual:room", {0}, 48000, sine(), nullptr).error(),
            audio::kind_text(ErrorKind::DeviceBusy));

  auto s = test_host::quiet();
  // DSD is the only format on offer, so there is nothing the generator can render to.
  s.formats = {audio::SampleFormat::DsdU8};
  auto dsd = test_host::install(s);
  EXPECT_EQ(gen::open("Virtual", "Virtual:room", {0}, 48000, sine(), nullptr).error(),
            "unsupported output sample format DsdU8");
}

TEST(OutputOpen, ReservesTheTapAndRunsAtTheChosenRate) {
  auto s = test_host::quiet();
  // With both limits at 44100 the requested 88200 cannot be had; the output has to open anyway and
  // report the rate it runs at.
  s.min_rate = 44100, s.max_rate = 44100;
  auto host = test_host::install(s);
  auto tap = std::make_shared<gen::Tap>();
  auto out = gen::open("Virtual", "Virtual:room", {1}, 88200, sine(), tap);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->rate, 44100u);
  // The output is already running and may be adding samples, so the tap is read under its lock.
  std::lock_guard lock(tap->lock);
  EXPECT_GE(tap->samples.capacity(), 44100u * engine::capture::reserved_seconds);
}

TEST(OutputOpen, LostAfterTheDeviceGoesAway) {
  auto host = test_host::install();
  auto tap = std::make_shared<gen::Tap>();
  auto out = gen::open("Virtual", "Virtual:room", {0}, 48000, sine(), tap);
  ASSERT_TRUE(out) << out.error();
  // Waits for a tenth of a second at 48 kHz, so the errors below hit an output that is really
  // playing.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(tap->lock);
    return tap->samples.size() > 4800;
  })) << "the output plays";
  // The kinds the error callback records for the analyzer; once one is seen, so is the
  // lost flag the callback set with it.
  auto next_errors = [&] {
    // Each call must see only what came since the last one: the second expects DeviceNotAvailable
    // alone, without the earlier RouteChanged.
    std::vector<ErrorKind> seen;
    EXPECT_TRUE(eventually([&] {
      for (const auto& e : out->errors->take()) seen.push_back(e.kind);
      return !seen.empty();
    }));
    return seen;
  };
  // The passing error has to come first, while the lost flag is still false; after the removal it
  // could no longer be told apart.
  host->inject("room", ErrorKind::RouteChanged);
  EXPECT_EQ(next_errors(), std::vector{ErrorKind::RouteChanged});
  EXPECT_FALSE(out->lost->load()) << "a changed route is passing trouble";
  host->remove_device("room");
  EXPECT_EQ(next_errors(), std::vector{ErrorKind::DeviceNotAvailable});
  EXPECT_TRUE(out->lost->load());
}
