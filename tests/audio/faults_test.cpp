// Injected faults and scripted changes of the virtual host.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "audio/virtual/script.hpp"
#include "tests/audio/room_run.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/virtual_host.hpp"

using audio::Direction;
using audio::ErrorKind;
using audio::SampleFormat;
using audio::virt::Operation;
using audio::virt::VirtualHost;
using room_run::device;

namespace {

using test_support::eventually;

// What a stream's callbacks report to the test. `blocks` is atomic and `errors` needs `m`. The
// callbacks hold a reference, so a `Watched` must be declared before its stream in order to
// outlive it.
struct Watched {
  std::atomic<int> blocks{0};
  std::mutex m;
  std::vector<ErrorKind> errors;
};

// An input on every channel of the device.
audio::StreamPtr input(audio::Device& d, Watched& w) {
  auto s = d.build_input(
      {d.default_config(Direction::Input)->channels, 48000, SampleFormat::F32, 0},
      [&](const std::byte*, std::size_t) { ++w.blocks; },
      [&](const audio::Error& e) {
        std::lock_guard lock(w.m);
        w.errors.push_back(e.kind);
      });
  // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
  // returns void.
  EXPECT_TRUE(s);
  EXPECT_TRUE((*s)->start());
  return std::move(*s);
}

}  // namespace

TEST(Faults, EveryInjectedKindReachesTheErrorCallback) {
  for (auto kind : audio::all_error_kinds) {
    // A new host for each kind, so that a stream ended by one error does not affect the next.
    auto s = test_host::quiet();
    VirtualHost host(s);
    Watched w, clock;  // the microphone's blocks are the clock for "no more blocks"
    auto stream = input(*device(host, "room"), w);
    auto ticking = input(*device(host, "mic"), clock);
    // Blocks must be flowing first; otherwise "no more blocks" below would prove nothing.
    ASSERT_TRUE(eventually([&] { return w.blocks > 2; }));
    host.inject("room", kind);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(w.m);
      return !w.errors.empty();
    }));
    {
      std::lock_guard lock(w.m);
      // Exactly one report, of the injected kind.
      EXPECT_EQ(w.errors, std::vector{kind});
    }
    const int at_error = w.blocks;
    if (audio::is_survivable(kind)) {
      EXPECT_TRUE(eventually([&] { return w.blocks > at_error + 2; })) << audio::kind_word(kind);
    } else {
      // Waits for more than three further microphone blocks, which gives the room's stream time to
      // deliver if it were still running.
      const int now = clock.blocks;
      ASSERT_TRUE(eventually([&] { return clock.blocks > now + 3; }));
      // One extra block is allowed, as it may have been under way when the count was read. With 5
      // at the error, 6 passes and 7 fails.
      EXPECT_LE(w.blocks, at_error + 1) << audio::kind_word(kind) << " keeps delivering";
    }
  }
}

TEST(Faults, ArmedFaultFailsTheNextCallOnly) {
  VirtualHost host(test_host::quiet());
  auto room = device(host, "room");
  audio::StreamConfig cfg{2, 48000, SampleFormat::F32, 0};
  auto noop = [](const std::byte*, std::size_t) {};

  // The same pattern for each operation: arm a fault, see the next call fail with that kind, then
  // see the same call succeed.
  host.fail_next(Operation::Enumerate, ErrorKind::HostNotAvailable);
  EXPECT_EQ(host.devices().error().kind, ErrorKind::HostNotAvailable);
  EXPECT_TRUE(host.devices());

  host.fail_next(Operation::Configs, ErrorKind::PermissionDenied);
  EXPECT_EQ(room->supported_configs(Direction::Input).error().kind, ErrorKind::PermissionDenied);
  EXPECT_TRUE(room->supported_configs(Direction::Input));

  host.fail_next(Operation::Build, ErrorKind::DeviceBusy);
  EXPECT_EQ(room->build_input(cfg, noop, nullptr).error().kind, ErrorKind::DeviceBusy);

  auto stream = room->build_input(cfg, noop, nullptr);
  ASSERT_TRUE(stream);
  // Armed after the build, on a stream that exists. The failed start leaves it usable, and the
  // second start succeeds.
  host.fail_next(Operation::Start, ErrorKind::ResourceLimit);
  EXPECT_EQ((*stream)->start().error().kind, ErrorKind::ResourceLimit);
  EXPECT_TRUE((*stream)->start());
}

TEST(Faults, RemovedDeviceStopsItsStreamsAndLeavesTheList) {
  VirtualHost host(test_host::quiet());
  // Taken before the removal and used again at the end: the pointer outlives the device's place in
  // the list.
  auto room = device(host, "room");
  Watched w;
  auto stream = input(*room, w);
  ASSERT_TRUE(eventually([&] { return w.blocks > 2; }));
  ASSERT_TRUE(host.remove_device("room"));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(w.m);
    return !w.errors.empty();
  }));
  {
    std::lock_guard lock(w.m);
    EXPECT_EQ(w.errors, std::vector{ErrorKind::DeviceNotAvailable});
  }
  EXPECT_EQ(device(host, "room"), nullptr);
  // Refused because the device is gone, not because of the configuration, which is one it would
  // otherwise accept.
  EXPECT_EQ(room->build_input({2, 48000, SampleFormat::F32, 0}, nullptr, nullptr).error().kind,
            ErrorKind::DeviceNotAvailable);
}

TEST(Faults, UnsupportedConfigurationsAreRefused) {
  auto s = test_host::quiet();
  // Two formats and a single rate, so that each entry of `bad` can break one limit while the rest
  // of it fits.
  s.formats = {SampleFormat::I24, SampleFormat::U16};
  s.min_rate = s.max_rate = 48000;
  VirtualHost host(s);
  auto room = device(host, "room");
  const audio::StreamConfig bad[] = {
      {3, 48000, SampleFormat::I24, 0},  // more channels than the device has
      {0, 48000, SampleFormat::I24, 0},    {2, 44100, SampleFormat::I24, 0},  // rate outside the range
      {2, 48000, SampleFormat::F32, 0},                                       // format not offered
      {2, 48000, SampleFormat::I24, 9000},                                    // buffer too large
  };
  for (const auto& c : bad)
    EXPECT_EQ(room->build_input(c, nullptr, nullptr).error().kind, ErrorKind::UnsupportedConfig);
  // 441 frames is no power of two, but it lies between 16 and 8192, and that is enough.
  EXPECT_TRUE(room->build_input({2, 48000, SampleFormat::U16, 441}, nullptr, nullptr));
  auto configs = room->supported_configs(Direction::Output);
  ASSERT_TRUE(configs);
  // One range per format, in the order of `s.formats`, so index 1 is U16.
  ASSERT_EQ(configs->size(), 2u);
  EXPECT_EQ((*configs)[1], (audio::ConfigRange{2, 48000, 48000, {16, 8192}, SampleFormat::U16}));
  EXPECT_TRUE(room->supported_configs(Direction::Input)->size() == 2);
  // A direction the device lacks gives an empty list, not an error.
  EXPECT_TRUE(device(host, "mic")->supported_configs(Direction::Output)->empty());
}

TEST(Faults, ScriptedEventsChangeTheHostInOrder) {
  auto s = test_host::quiet();
  // Device time at a quarter of the real clock: each state lasts 1.6 s, so a test starved of
  // the processor for a second on a busy machine still sees every one of them.
  s.speed = 0.25;
  // At this speed the times 0.2, 0.6 and 1 fall 0.8, 2.4 and 4 s after the start. `add` takes the
  // input channels before the output channels, here 2 and 4.
  s.events = "0.2:add:usb:2:4;0.6:default-output:usb;1:remove:usb;1:default-output:none";
  VirtualHost host(s);
  EXPECT_EQ(host.default_uid(Direction::Output), "room");
  ASSERT_TRUE(eventually([&] { return device(host, "usb") != nullptr; }));
  auto usb = device(host, "usb");
  EXPECT_TRUE(usb->supports(Direction::Input));
  EXPECT_EQ(usb->default_config(Direction::Output)->channels, 4);
  ASSERT_TRUE(eventually([&] { return host.default_uid(Direction::Output) == "usb"; }));
  ASSERT_TRUE(eventually([&] { return !host.default_uid(Direction::Output); }));
  // No wait is needed: the removal stands before the loss of the default in the script, so it has
  // already happened.
  EXPECT_EQ(device(host, "usb"), nullptr);
  // The script touches only the default output, and the default input stays as it was.
  EXPECT_EQ(host.default_uid(Direction::Input), "room");
}

TEST(Faults, AScriptedShiftNamesItsDeviceAndFrames) {
  auto events = audio::virt::parse_events("8:shift:room:-240");
  ASSERT_TRUE(events) << events.error();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->front().verb, audio::virt::Event::Verb::Shift);
  EXPECT_EQ(events->front().uid, "room");
  // The frame count carries a sign, so a shift can go either way.
  EXPECT_EQ(events->front().frames, -240);
  // A count that is not a number and an empty uid are both refused.
  EXPECT_FALSE(audio::virt::parse_events("8:shift:room:far"));
  EXPECT_FALSE(audio::virt::parse_events("8:shift::10"));
}

TEST(Faults, HostWithAScriptStillWaitingIsDroppedAtOnce) {
  auto s = test_host::quiet();
  s.speed = 1;
  s.events = "3600:remove:room";  // would hold the host for an hour
  // The check is the end of this scope, where the host is destroyed with its event still pending.
  VirtualHost host(s);
  EXPECT_NE(device(host, "room"), nullptr);
}

TEST(Faults, RoomUnpluggedAndBackKeepsItsWire) {
  auto s = test_host::quiet();
  s.speed = 0.25;  // unplugged for 1.6 s: seen even by a test starved of the processor for a second
  // Removed 0.4 s after the start and back after 2 s of real time.
  s.events = "0.1:remove:room;0.5:add:room:2:2";
  VirtualHost host(s);
  ASSERT_TRUE(eventually([&] { return device(host, "room") == nullptr; }));
  ASSERT_TRUE(eventually([&] { return device(host, "room") != nullptr; }));
  // Looked up again after the return, instead of using a pointer from before the removal.
  auto room = device(host, "room");
  // The script names only the uid, yet the room comes back under its full name.
  EXPECT_EQ(room->description()->name, "Virtual Room");
  // The wire is back: what the output plays reaches input 1 unchanged.
  auto in = room_run::record_on(host, room_run::noise, 1000);
  ASSERT_EQ(in.size(), 2u);
  // Index 1 is the second input channel, as channels count from 0. The samples must be exactly
  // equal, and the first difference ends the test.
  for (std::int64_t i = 0; i < 1000; ++i) ASSERT_EQ(in[1][std::size_t(i)], room_run::noise(i)) << i;
}

TEST(Faults, ErrorTextIsTheMessageOrTheKindsSentence) {
  EXPECT_EQ((audio::Error{ErrorKind::DeviceNotAvailable, {}}.text()),
            "The requested audio device is not available. It may have been disconnected.");
  EXPECT_EQ((audio::Error{ErrorKind::Xrun, {}}.text()), "A buffer underrun or overrun occurred.");
  // A message of its own replaces the kind's sentence completely.
  EXPECT_EQ((audio::Error{ErrorKind::BackendError, "ALSA: broken"}.text()), "ALSA: broken");
  // Each kind must survive the trip to its word and back, so two kinds sharing a word would fail
  // here.
  for (auto k : audio::all_error_kinds) {
    ErrorKind back;
    ASSERT_TRUE(audio::kind_from_word(audio::kind_word(k), back));
    EXPECT_EQ(back, k);
  }
}
