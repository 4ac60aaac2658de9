// Device records and group lists: their texts, what the reader requires, and how the engine's
// list for one direction is put together from the local host's devices and the link's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/engine/wire/audio_device.hpp"
#include "src/engine/wire/response.hpp"
#include "src/engine/wire/signal.hpp"
#include "tests/engine/wire/fields.hpp"

namespace {

using engine::wire::AudioDevice;
using engine::wire::device_groups;
using engine::wire::DeviceGroups;
using testing::HasSubstr;
using wire_test::Fields;
using wire_test::record_text;

// The same device as interface1_fields below, once as a value and once as text; change both
// together. Each by_rate pair is a sample rate and the channels at that rate.
const AudioDevice interface1{"in-1", "Interface 1", 2, {{44100, 2}, {48000, 2}}};

// The order is the order the writer uses, because the joined text is compared as a whole. The
// views point at string literals, so they stay valid for the whole run.
const Fields interface1_fields = {
    {"id", "\"in-1\""},
    {"name", "\"Interface 1\""},
    {"channels", "2"},
    {"by_rate", "[(44100,2),(48000,2)]"},
};

TEST(DeviceText, DevicesAndGroupListsWriteExactTexts) {
  EXPECT_EQ(kvn::to_compact(interface1), record_text(interface1_fields));
  // The pretty form indents by four spaces and ends each field and list item with a comma, but
  // keeps a pair such as (44100, 2) on one line.
  EXPECT_EQ(kvn::to_pretty(interface1),
            "(\n    id: \"in-1\",\n    name: \"Interface 1\",\n    channels: 2,\n    by_rate: [\n"
            "        (44100, 2),\n        (48000, 2),\n    ],\n)");

  // The second group has no devices, which shows that an empty group is written and read back
  // rather than left out.
  const DeviceGroups inputs = {{"ALSA", {interface1}}, {"Brisel", {}}};
  const std::string text =
      "[(\"ALSA\",[(id:\"in-1\",name:\"Interface "
      "1\",channels:2,by_rate:[(44100,2),(48000,2)])]),(\"Brisel\",[])]";
  EXPECT_EQ(kvn::to_compact(inputs), text);
  auto back = kvn::from_text<DeviceGroups>(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, inputs);
}

TEST(DeviceText, ReaderRequiresEveryFieldAndSkipsUnknownOnes) {
  // Each pass leaves out one field, and the error has to name that field, so a reader that quietly
  // filled in a default would fail here.
  for (const auto& [name, value] : interface1_fields) {
    SCOPED_TRACE(std::string(name));
    auto read = kvn::from_text<AudioDevice>(record_text(interface1_fields, name));
    ASSERT_FALSE(read.has_value());
    EXPECT_THAT(read.error(),
                HasSubstr("Unexpected missing field named `" + std::string(name) + "` in `AudioDevice`"));
  }

  Fields extra = interface1_fields;
  // The unknown field goes in second place and holds a nested record with a list, so the reader
  // must step over the whole value to reach name, channels and by_rate after it.
  extra.insert(extra.begin() + 1, {"latency", "(ms:[1.5,3.0])"});
  auto skipped = kvn::from_text<AudioDevice>("AudioDevice" + record_text(extra));
  ASSERT_TRUE(skipped.has_value()) << skipped.error();
  EXPECT_EQ(*skipped, interface1);

  struct Case {
    Fields fields;
    std::string_view message;
  };
  Fields repeated = interface1_fields;
  repeated.push_back({"channels", "4"});
  // 65536 is one more than 16 bits hold, and 4294967296 one more than 32 bits hold. The last case
  // gives a list where a pair in round brackets is needed; its empty message matches any error, so
  // only the failure itself is checked.
  const Case failures[] = {
      {repeated, "Unexpected duplicate field named `channels` in `AudioDevice`"},
      {{{"id", "\"a\""}, {"name", "\"A\""}, {"channels", "65536"}, {"by_rate", "[]"}},
       "Integer is out of bounds"},
      {{{"id", "\"a\""}, {"name", "\"A\""}, {"channels", "2"}, {"by_rate", "[(4294967296,2)]"}},
       "Integer is out of bounds"},
      {{{"id", "\"a\""}, {"name", "\"A\""}, {"channels", "2"}, {"by_rate", "[[48000,2]]"}}, ""},
  };
  for (const auto& c : failures) {
    const std::string text = record_text(c.fields);
    SCOPED_TRACE(text);
    auto read = kvn::from_text<AudioDevice>(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_THAT(read.error(), HasSubstr(std::string(c.message)));
  }
}

// Channels and rates are the same for each peer, so only name and id can decide the order.
AudioDevice peer(std::string id, std::string name) {
  return {std::move(id), std::move(name), 2, {{48000, 2}}};
}

TEST(DeviceGroups, LocalGroupOnlyWithDevicesThenTheLinkSortedByNameAndId) {
  // The interface is passed in before the built-in device, the reverse of their names' order, so
  // sorting the local list by name would show.
  const AudioDevice usb{"ALSA:hw:1", "USB Interface", 2, {{44100, 2}}};
  const AudioDevice onboard{"ALSA:hw:0", "Built-in", 2, {{44100, 2}}};
  // The two Stage devices share a name and are passed in with the higher id first, which leaves
  // the id to put them right.
  const AudioDevice stage_b = peer("0b0000000000000000000000000000ff", "Stage");
  const AudioDevice stage_a = peer("0a0000000000000000000000000000ff", "Stage");
  const AudioDevice foh = peer("ff000000000000000000000000000000", "foh");
  // This one has the lowest id but must come last: its name starts with byte 0xc3, above any ASCII
  // letter. The name therefore counts before the id.
  const AudioDevice accent = peer("00000000000000000000000000000000", "\xc3\x89tage");

  struct Case {
    std::string_view what;
    std::string host;
    std::vector<AudioDevice> local, link;
    DeviceGroups expected;
  };
  // The first case shows the rule for empty groups: without local devices the host's group is left
  // out, while the link's group stays even when it is empty.
  const Case cases[] = {
      {"nothing at all", "ALSA", {}, {}, {{"Brisel", {}}}},
      {"local devices keep the audio layer's order",
       "ALSA",
       {usb, onboard},
       {},
       {{"ALSA", {usb, onboard}}, {"Brisel", {}}}},
      {"the label is the host's name", "Virtual", {usb}, {}, {{"Virtual", {usb}}, {"Brisel", {}}}},
      // Byte order: upper case before lower case before UTF-8 lead bytes; equal names by id.
      {"link devices by name, then id",
       "ALSA",
       {},
       {accent, foh, stage_b, stage_a},
       {{"Brisel", {stage_a, stage_b, foh, accent}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what));
    EXPECT_EQ(device_groups(c.host, c.local, c.link), c.expected);
  }
}

TEST(SignalAndResponse, BareNamesOnlyTheListedOnes) {
  using engine::wire::Response;
  using engine::wire::Signal;
  const std::pair<Signal, std::string_view> signals[] = {{Signal::Off, "Off"},
                                                         {Signal::Sine, "Sine"},
                                                         {Signal::Pink, "Pink"},
                                                         {Signal::Sweep, "Sweep"},
                                                         {Signal::Chirp, "Chirp"}};
  for (const auto& [value, text] : signals) {
    EXPECT_EQ(kvn::to_compact(value), text);
    // Comparing the result with a plain value holds only when the read succeeded, so a failed read
    // is caught here too.
    EXPECT_EQ(kvn::from_text<Signal>(text), value);
  }
  const std::pair<Response, std::string_view> responses[] = {
      {Response::Fast, "Fast"}, {Response::Medium, "Medium"}, {Response::Slow, "Slow"}};
  for (const auto& [value, text] : responses) {
    EXPECT_EQ(kvn::to_compact(value), text);
    EXPECT_EQ(kvn::from_text<Response>(text), value);
  }
  // Names are matched exactly: an unknown one fails, and so does a known one in lower case.
  EXPECT_FALSE(kvn::from_text<Signal>("Noise").has_value());
  EXPECT_FALSE(kvn::from_text<Signal>("pink").has_value());
  EXPECT_FALSE(kvn::from_text<Response>("Impulse").has_value());
}

}  // namespace
