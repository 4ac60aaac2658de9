// Opening a local input: the failures the user reads, the device-list entry, and a
// device lost while capturing.
#include <gtest/gtest.h>

#include <vector>

#include "src/engine/capture/device.hpp"
#include "src/engine/capture/open.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/virtual_host.hpp"

using audio::ErrorKind;
using audio::virt::Operation;
using engine::capture::open;

namespace {

using test_support::eventually;

}  // namespace

TEST(CaptureOpen, FailuresNameWhatIsWrong) {
  auto s = test_host::quiet();
  // Channels are given from 0 but named from 1 in the texts: mic 2 reads as "mic 3". A missing
  // reference reads as "reference 1".
  struct Case {
    const char* host;
    const char* device;
    std::uint64_t mic;
    std::optional<std::uint64_t> ref;
    std::string error;
  };
  // Host names must match exactly: the trailing space in "Virtual " makes it another host, and the
  // text repeats it. Device ids need their host prefix, so "room" alone finds nothing.
  const Case cases[] = {
      {"JACK", "Virtual:room", 0, std::nullopt, "audio host JACK not available"},
      {"Virtual ", "Virtual:room", 0, std::nullopt, "audio host Virtual  not available"},
      {"Virtual", "Virtual:attic", 0, std::nullopt, "audio device not found"},
      {"Virtual", "room", 0, std::nullopt, "audio device not found"},
      {"Virtual", "Virtual:speaker", 0, std::nullopt, "audio device not found"},  // output only
      {"Virtual", "Virtual:room", 2, std::nullopt,
       "device has 2 channels, mic 3 / reference 1 not available"},
      {"Virtual", "Virtual:room", 0, 5, "device has 2 channels, mic 1 / reference 6 not available"},
      {"Virtual", "Virtual:mic", 0, 1, "device has 1 channels, mic 1 / reference 2 not available"},
  };
  auto host = test_host::install(s);
  // The speaker has to exist, or its row would only repeat the unknown-device case. With no input
  // channels it must be reported as not found.
  host->add_device({"speaker", "Speaker", std::nullopt, 0, 2, -1});
  for (const auto& c : cases) {
    auto r = open(c.host, c.device, c.mic, c.ref, 48000);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(CaptureOpen, LayerFailuresGiveTheirTexts) {
  auto host = test_host::install();
  // One fault for each step of opening. A host that fails while its devices are enumerated gives
  // the kind's own text, not the "audio host ... not available" of an unknown name.
  const std::pair<Operation, ErrorKind> faults[] = {
      {Operation::Enumerate, ErrorKind::HostNotAvailable},
      {Operation::Configs, ErrorKind::PermissionDenied},
      {Operation::Build, ErrorKind::DeviceBusy},
      {Operation::Start, ErrorKind::ResourceLimit},
  };
  for (auto [op, kind] : faults) {
    // Armed just before each open, so that every attempt meets one fault and its error can only
    // come from that step.
    host->fail_next(op, kind);
    auto r = open("Virtual", "Virtual:room", 0, 1, 48000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), audio::kind_text(kind));
  }
  EXPECT_TRUE(open("Virtual", "Virtual:room", 0, 1, 48000)) << "the faults were one-shot";
}

TEST(CaptureOpen, RefusesDsdInput) {
  auto s = test_host::quiet();
  // The only format on offer, so open has no PCM format to choose instead and must refuse, naming
  // the format.
  s.formats = {audio::SampleFormat::DsdU16};
  auto host = test_host::install(s);
  auto r = open("Virtual", "Virtual:room", 0, std::nullopt, 48000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unsupported input sample format DsdU16");
}

TEST(CaptureOpen, RunsAtTheChosenRateWithRoomReserved) {
  auto s = test_host::quiet();
  // The rates on offer are a range, and a wish outside it is moved to the nearer end: 96000 runs
  // at 48000 and 22050 at 44100.
  s.min_rate = 44100, s.max_rate = 48000;
  auto host = test_host::install(s);
  struct Case {
    std::uint32_t wanted, rate;
    bool ref;
  };
  for (auto c : {Case{96000, 48000, true}, Case{44100, 44100, false}, Case{22050, 44100, true}}) {
    auto r =
        open("Virtual", "Virtual:room", 0, c.ref ? std::optional<std::uint64_t>(1) : std::nullopt, c.wanted);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rate, c.rate);
    // The room follows the rate the stream runs at, not the one asked for; at 22050 wanted and
    // 44100 run, the wish would reserve only half of it.
    const auto room = std::size_t(c.rate) * engine::capture::reserved_seconds;
    EXPECT_GE(r->shared->mic.capacity(), room);
    // Checked both ways: with a reference its list needs the full room, without one it must not
    // reserve it.
    EXPECT_EQ(r->shared->reference.capacity() >= room, c.ref);
  }
}

TEST(CaptureOpen, LostFlagFollowsTheStreamsErrors) {
  auto host = test_host::install();
  host->add_device({"clock", "Clock", std::nullopt, 1, 0, -1});
  auto r = open("Virtual", "Virtual:room", 0, 1, 48000);
  auto other = open("Virtual", "Virtual:mic", 0, std::nullopt, 48000);
  // Its blocks are the clock for checking that nothing more arrives.
  auto clock = open("Virtual", "Virtual:clock", 0, std::nullopt, 48000);
  ASSERT_TRUE(r && other && clock);
  auto& shared = *r->shared;
  // The stream's thread appends to this list, so even its size is read under the lock.
  auto heard = [](engine::capture::Shared& sh) {
    std::lock_guard lock(sh.lock);
    return sh.mic.size();
  };
  // The kinds the error callback records for the consumer; once one is seen, so is the
  // lost flag the callback set with it.
  auto next_errors = [](engine::capture::Shared& sh) {
    std::vector<ErrorKind> seen;
    EXPECT_TRUE(eventually([&] {
      // Taking empties the record, so the kinds are gathered across polls; otherwise an error
      // taken in one pass would be missing from the result.
      for (const auto& e : sh.errors.take()) seen.push_back(e.kind);
      return !seen.empty();
    }));
    return seen;
  };
  // Waits until blocks arrive, so that the xrun hits a running stream and not one still starting.
  ASSERT_TRUE(eventually([&] { return heard(shared) > 1000; }));
  host->inject("room", ErrorKind::Xrun);
  EXPECT_EQ(next_errors(shared), std::vector{ErrorKind::Xrun});
  EXPECT_FALSE(shared.lost.load()) << "an xrun is passing trouble";
  // Only the stream on this device may be marked lost; the room's stream shares the host and must
  // stay untouched.
  host->inject("mic", ErrorKind::DeviceNotAvailable);
  EXPECT_EQ(next_errors(*other->shared), std::vector{ErrorKind::DeviceNotAvailable});
  EXPECT_TRUE(other->shared->lost.load(std::memory_order_acquire));
  EXPECT_FALSE(shared.lost.load()) << "another device's trouble";

  host->remove_device("room");
  EXPECT_EQ(next_errors(shared), std::vector{ErrorKind::DeviceNotAvailable});
  EXPECT_TRUE(shared.lost.load(std::memory_order_acquire)) << "Input device lost";
  EXPECT_FALSE(shared.link_failed.load());
  // Read only after the loss has been seen; an earlier count could still grow from blocks already
  // under way.
  const auto after = heard(shared);
  // Polling takes the clock's lock and can itself cost it a buffer. Those frames then count as
  // dropped, so the sum keeps advancing where the list alone might not.
  auto ticks = [&] { return heard(*clock->shared) + clock->shared->dropped.load(); };
  const auto now = ticks();
  // Waits for three blocks of device time instead of a fixed sleep, so a slow machine cannot end
  // the check before the lost stream had its chance to deliver.
  ASSERT_TRUE(eventually([&] { return ticks() >= now + 3 * host->settings().block; }));
  EXPECT_EQ(heard(shared), after) << "a lost device delivers nothing more";
}

TEST(DeviceList, EntriesForBothDirections) {
  auto s = test_host::quiet();
  s.min_rate = s.max_rate = 48000;
  s.in_channels = 4;
  auto host = test_host::install(s);
  auto devices = audio::host()->devices();
  ASSERT_TRUE(devices);
  auto find = [&](const std::string& uid) {
    for (auto& d : *devices)
      if (d->uid() == uid) return d;
    // Spelled as a DevicePtr because the lambda's return type is deduced and both returns must
    // agree; a bare nullptr would not compile. Callers dereference the result at once, so the uid
    // must exist.
    return audio::DevicePtr{};
  };
  using Entry = engine::wire::AudioDevice;
  // Only 48 kHz on offer, yet every standard rate has a configuration to run near it.
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> all4{{44100, 4}, {48000, 4},  {88200, 4},
                                                                  {96000, 4}, {176400, 4}, {192000, 4}};
  EXPECT_EQ(engine::capture::list_devices(*audio::host(), *find("room"), true),
            (Entry{"Virtual:room", "Virtual Room", 4, all4}));
  // The last argument picks the direction: true above lists inputs, false here lists outputs. The
  // microphone has none, so its entry keeps id and name with 0 channels.
  auto out = engine::capture::list_devices(*audio::host(), *find("mic"), false);
  EXPECT_EQ(out, (Entry{"Virtual:mic", "Virtual Measurement Mic", 0, {}})) << "no outputs: no configurations";
}
