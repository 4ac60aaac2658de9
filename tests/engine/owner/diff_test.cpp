/*
 * Checks how two engine settings are compared: diff takes both and returns a set of flags telling
 * which parts of the engine a change touches. A table changes one field at a time and expects one
 * flag or none. A second test covers output channels, whose flag depends on the host, the output
 * device and whether channels remain.
 */
#include "src/engine/owner/diff.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace engine::owner {
namespace {

using settings::EngineSettings;
using settings::View;

// One row of the table: change edits a copy of the default settings, and what names the row when a
// check fails.
struct Case {
  std::string what;
  std::function<void(EngineSettings&)> change;
  SettingsDiff expected;
};

// Builds the expected result from a pointer to member. It relies on a fresh SettingsDiff having no
// flag raised.
SettingsDiff only(bool SettingsDiff::*flag) {
  SettingsDiff d;
  d.*flag = true;
  return d;
}

TEST(SettingsDiff, EachFieldRaisesItsOwnFlagAlone) {
  const Case cases[] = {
      {"view", [](EngineSettings& s) { s.view = View::Spl; }, only(&SettingsDiff::view)},
      {"sample rate", [](EngineSettings& s) { s.sample_rate = 96000; }, only(&SettingsDiff::input)},
      {"device", [](EngineSettings& s) { s.device = "Virtual:other"; }, only(&SettingsDiff::input)},
      {"calibration", [](EngineSettings& s) { s.mic_cal_path = "cal.txt"; }, only(&SettingsDiff::input)},
      {"reference", [](EngineSettings& s) { s.ref_internal = true; }, only(&SettingsDiff::input)},
      {"averaging", [](EngineSettings& s) { s.average_secs = 1.0f; }, only(&SettingsDiff::input)},
      {"output channels", [](EngineSettings& s) { s.out_channels = {1}; }, only(&SettingsDiff::input)},
      {"device name", [](EngineSettings& s) { s.device_name = "Room"; }, SettingsDiff{}},
      {"sine", [](EngineSettings& s) { s.sine_hz = 440.0f; }, only(&SettingsDiff::generator)},
      {"signal", [](EngineSettings& s) { s.signal = wire::Signal::Pink; }, only(&SettingsDiff::generator)},
      {"accumulate", [](EngineSettings& s) { s.accumulate = false; }, only(&SettingsDiff::accumulate)},
      {"cycles", [](EngineSettings& s) { s.cycles = 8.0f; }, only(&SettingsDiff::cycles)},
      {"spl fft", [](EngineSettings& s) { s.spl_fft = 16384; }, only(&SettingsDiff::spl_input)},
      {"spl device", [](EngineSettings& s) { s.spl_input.device = "x"; }, only(&SettingsDiff::spl_input)},
      {"spl device name", [](EngineSettings& s) { s.spl_input.device_name = "x"; },
       only(&SettingsDiff::spl_input)},
      {"response", [](EngineSettings& s) { s.spl_response = wire::Response::Slow; },
       only(&SettingsDiff::spl_response)},
      {"peak decay", [](EngineSettings& s) { s.spl_peak_decay = 1.0f; }, only(&SettingsDiff::peak_decay)},
      {"leq long", [](EngineSettings& s) { s.spl_leq_long_secs = 60; }, only(&SettingsDiff::leq)},
      {"offset", [](EngineSettings& s) { s.spl_offset_db = 3.0f; }, SettingsDiff{}},
      {"delay", [](EngineSettings& s) { s.delay_ms = 3.0f; }, SettingsDiff{}},
      {"bass", [](EngineSettings& s) { s.bass_db = 0.0f; }, SettingsDiff{}},
  };
  // A row must set a value other than the field's default, because the base is default settings.
  // Otherwise both sides are equal and a row expecting no flag would prove nothing.
  const EngineSettings a;
  for (const auto& c : cases) {
    EngineSettings b = a;
    c.change(b);
    // The whole struct is compared, so an extra flag fails the row as surely as a missing one.
    EXPECT_EQ(diff(a, b), c.expected) << c.what;
    // Setting a field and setting it back must raise the same flag.
    EXPECT_EQ(diff(b, a), c.expected) << c.what << " (reversed)";
  }
  EXPECT_EQ(diff(a, a), SettingsDiff{});
}

TEST(SettingsDiff, LinkOutputChannelsAreTheirOwnChangeOnlyWhenBothSidesPlayToTheLink) {
  EngineSettings a;
  a.host = "Brisel";
  a.device = "peer-1";
  a.out_device = "peer-1";
  a.out_channels = {0, 1};
  EngineSettings b = a;
  b.out_channels = {0, 2};
  EXPECT_EQ(diff(a, b), only(&SettingsDiff::link_outputs));

  // Built from b, so the channels differ from a as well. Losing the output device outweighs that:
  // the input flag is raised and the link flag is not.
  EngineSettings no_output = b;
  no_output.out_device.clear();
  SettingsDiff d = diff(a, no_output);
  EXPECT_TRUE(d.input);
  EXPECT_FALSE(d.link_outputs);

  // Same device ids and the same channel change from {0, 1} to {0, 2}, but on the Virtual host it
  // counts as an input change.
  EngineSettings local = a;
  local.host = "Virtual";
  EngineSettings local_b = local;
  local_b.out_channels = {0, 2};
  EXPECT_EQ(diff(local, local_b), only(&SettingsDiff::input));

  // Going from two link channels to none is an input change too, even with host and output device
  // unchanged.
  EngineSettings no_channels = a;
  no_channels.out_channels.clear();
  EXPECT_EQ(diff(a, no_channels), only(&SettingsDiff::input));
}

}  // namespace
}  // namespace engine::owner
