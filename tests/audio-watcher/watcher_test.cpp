// The device watcher over the virtual host's scripted changes.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "audio-watcher/common.hpp"
#include "audio-watcher/watcher.hpp"
#include "audio/virtual/host.hpp"
#include "tests/support/eventually.hpp"

using audio::Direction;
using audio_watcher::common::build_snapshot;
using audio_watcher::common::changes;
using audio_watcher::common::Snapshot;
using namespace audio_watcher::event;
using audio::virt::DeviceSpec;
using audio::virt::VirtualHost;

namespace {

// A host per test, since the tests add and remove devices. With default settings it has "room",
// which works in both directions, and "mic", which only records.
std::shared_ptr<VirtualHost> fresh_host() { return std::make_shared<VirtualHost>(audio::virt::Settings{}); }

// The events of one change made between two polls, with carry-over as the thread does it.
template <class Change>
std::vector<AudioDeviceEvent> across(VirtualHost& host, Change change) {
  // The baseline has to be taken before the change runs. The host keeps the change afterwards, so
  // successive calls in a test build on each other.
  auto before = build_snapshot(host);
  change();
  auto after = build_snapshot(host);
  // Must come before `changes`: where a list could not be read, the old entries are put back, or
  // else its devices would look removed.
  audio_watcher::common::carry_over(after.failed_outputs, before.outputs, before.default_output,
                                    after.outputs, after.default_output);
  audio_watcher::common::carry_over(after.failed_inputs, before.inputs, before.default_input, after.inputs,
                                    after.default_input);
  return changes(host, before, after);
}

// The values expected in events. An id is the host's name, a colon and the device's own uid.
const AudioDevice usb{"Virtual:usb", "USB Interface", "2 in, 2 out"};
const AudioDevice line{"Virtual:line", "Line In", std::nullopt};
const AudioDevice mic{"Virtual:mic", "Virtual Measurement Mic", std::nullopt};
// No such device exists, so there is no name to show and the id takes its place.
const AudioDevice ghost{"Virtual:ghost", "Virtual:ghost", std::nullopt};
const DeviceSpec usb_spec{"usb", "USB Interface", "2 in, 2 out", 2, 2, -1};

}  // namespace

TEST(Snapshot, ListsBothDirectionsWithIdsAndDefaults) {
  auto host = fresh_host();
  auto s = build_snapshot(*host);
  // "room" counts in both directions and "mic" only as an input, hence one output and two inputs.
  EXPECT_EQ(s.outputs.size(), 1u);
  // Fatal, because `at` below would throw on a missing id.
  ASSERT_TRUE(s.outputs.contains("Virtual:room"));
  EXPECT_EQ(s.outputs.at("Virtual:room"),
            (AudioDevice{"Virtual:room", "Virtual Room", "Simulated room with a reference wire"}));
  EXPECT_EQ(s.inputs.size(), 2u);
  EXPECT_EQ(s.inputs.at("Virtual:mic").detail, std::nullopt);
  // Defaults are kept per host, under the host's name.
  EXPECT_EQ(s.default_output.at("Virtual"), "Virtual:room");
  EXPECT_EQ(s.default_input.at("Virtual"), "Virtual:room");
  EXPECT_TRUE(s.failed_inputs.empty());
}

TEST(Changes, DevicesComingAndGoing) {
  auto host = fresh_host();
  EXPECT_EQ(across(*host, [&] { host->add_device(usb_spec); }), std::vector<AudioDeviceEvent>{Added{usb}})
      << "a duplex device is added once";
  EXPECT_EQ(across(*host, [&] { host->remove_device("usb"); }), std::vector<AudioDeviceEvent>{Removed{usb}})
      << "and removed once";

  // Added outside `across`, so this step leaves no event in the next comparison.
  host->add_device(usb_spec);
  auto inputs_only = usb_spec;
  inputs_only.out_channels = 0;
  // Adding a uid again replaces the device. It still records, yet a removal is reported, because
  // its id has left the output list.
  EXPECT_EQ(across(*host, [&] { host->add_device(inputs_only); }),
            std::vector<AudioDeviceEvent>{Removed{usb}})
      << "a device that stops offering outputs";

  // Makes the device duplex again, so that the next step takes away the inputs alone.
  host->add_device(usb_spec);
  auto outputs_only = usb_spec;
  outputs_only.in_channels = 0;
  EXPECT_TRUE(across(*host, [&] { host->add_device(outputs_only); }).empty())
      << "a device that stops offering inputs but keeps its outputs";

  EXPECT_EQ(across(*host,
                   [&] {
                     // Two input channels and no outputs: a device that was never in the output
                     // list is still reported.
                     host->add_device({"line", "Line In", std::nullopt, 2, 0, -1});
                   }),
            std::vector<AudioDeviceEvent>{Added{line}})
      << "an input-only device";
  EXPECT_TRUE(across(*host, [] {}).empty());
}

TEST(Changes, DefaultDevices) {
  auto host = fresh_host();
  // Present before the first snapshot, so that the steps below differ only in the default.
  host->add_device(usb_spec);
  EXPECT_EQ(across(*host, [&] { host->set_default(Direction::Output, "usb"); }),
            std::vector<AudioDeviceEvent>{DefaultOutputChanged{usb}});
  // Having no default any more is reported as a change to an empty device, not passed over.
  EXPECT_EQ(across(*host, [&] { host->set_default(Direction::Output, std::nullopt); }),
            std::vector<AudioDeviceEvent>{DefaultOutputChanged{AudioDevice{}}});
  EXPECT_EQ(across(*host, [&] { host->set_default(Direction::Input, "mic"); }),
            std::vector<AudioDeviceEvent>{DefaultInputChanged{mic}});
  // A default the list does not hold is still named.
  EXPECT_EQ(across(*host, [&] { host->set_default(Direction::Input, "ghost"); }),
            std::vector<AudioDeviceEvent>{DefaultInputChanged{ghost}});
}

TEST(Changes, UnreadableListChangesNothing) {
  auto host = fresh_host();
  // Like `across`, but hands back the snapshot, so that each poll can start from what the one
  // before it carried over.
  auto poll = [&](const Snapshot& before) {
    auto after = build_snapshot(*host);
    audio_watcher::common::carry_over(after.failed_outputs, before.outputs, before.default_output,
                                      after.outputs, after.default_output);
    audio_watcher::common::carry_over(after.failed_inputs, before.inputs, before.default_input, after.inputs,
                                      after.default_input);
    return after;
  };
  auto first = build_snapshot(*host);
  // The device really goes away in the same interval in which the output list cannot be read. The
  // armed fault is used up by that one listing, so the next poll reads normally.
  host->remove_device("room");
  host->fail_next(audio::virt::Operation::Enumerate, audio::ErrorKind::BackendError);
  auto second = poll(first);
  EXPECT_EQ(second.failed_outputs.size(), 1u);
  EXPECT_TRUE(changes(*host, first, second).empty())
      << "the output list was carried over, so the duplex device stays";
  auto third = poll(second);
  const AudioDevice room{"Virtual:room", "Virtual Room", "Simulated room with a reference wire"};
  // Compared with `second`, which still holds the carried-over device; the removal is late but not
  // lost.
  EXPECT_EQ(changes(*host, second, third), std::vector<AudioDeviceEvent>{Removed{room}})
      << "read again, the device is gone";
}

TEST(Changes, ResolveById) {
  auto host = fresh_host();
  // An empty list of known devices, so a name can come only from the host.
  const audio_watcher::common::Devices none;
  using audio_watcher::common::resolve_device_by_id;
  EXPECT_EQ(resolve_device_by_id(*host, "virtual:room", none).name, "Virtual Room")
      << "host prefix in any case";
  // The uid exists, but under another host. The prefix has to match, and an id that cannot be
  // resolved serves as its own name.
  EXPECT_EQ(resolve_device_by_id(*host, "ALSA:room", none),
            (AudioDevice{"ALSA:room", "ALSA:room", std::nullopt}));
  EXPECT_EQ(resolve_device_by_id(*host, "room", none).name, "room");
}

TEST(Watcher, ReportsScriptedChangesUntilDropped) {
  audio::virt::Settings s;
  // Half a second between changes, and a whole one before the first, so that even a
  // busy machine polls each state and has the baseline before anything changes.
  s.speed = 1;
  // Each entry is a time, a verb and its arguments. The last two share the time 2 and are expected
  // in the order written, the removal first.
  s.events = "1:add:usb:2:2;1.5:default-output:usb;2:remove:usb;2:default-output:none";
  auto host = std::make_shared<VirtualHost>(s);
  // The callback runs on the watcher's side while the test reads `got`, so both take this lock.
  std::mutex m;
  std::vector<AudioDeviceEvent> got;
  auto w = audio_watcher::watcher::AudioDeviceWatcher::start(
      [&](AudioDeviceEvent e) {
        std::lock_guard lock(m);
        got.push_back(std::move(e));
      },
      host, std::chrono::milliseconds(20));
  // The script gives a uid and channel counts only, so the uid is also the name and there is no
  // detail.
  const AudioDevice added{"Virtual:usb", "usb", std::nullopt};
  const std::vector<AudioDeviceEvent> want{Added{added}, DefaultOutputChanged{added}, Removed{added},
                                           DefaultOutputChanged{{}}};
  // Waits for at least the wanted number, so that a surplus event shows up in the comparison
  // instead of blocking the wait.
  test_support::eventually([&] {
    std::lock_guard lock(m);
    return got.size() >= want.size();
  });
  // Dropped before the lock is taken: a callback might be waiting for `m`, and dropping while
  // holding it could then deadlock.
  w.reset();
  std::lock_guard lock(m);
  EXPECT_EQ(got, want);
}

TEST(Watcher, DroppedInTheMiddleOfItsSleep) {
  // Would hang for an hour if dropping had to wait for the next poll.
  auto w = audio_watcher::watcher::AudioDeviceWatcher::start([](AudioDeviceEvent) {}, fresh_host(),
                                                             std::chrono::hours(1));
  w.reset();
}
