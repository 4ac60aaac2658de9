// The device choices every render prepares once for the Config cards: the input of the view
// on screen, the generator's output on the engine's driver.
#include <gtest/gtest.h>

#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/right_pane/config/device_choices.hpp"

namespace {

using namespace ui::main_window;
using engine::settings::View;
using shared_ui::components::dropdown::Choice;

// Runs the preparation for one set of devices and changes only the view, the output device and the
// ticks.
TEST(DeviceChoices, FollowTheViewsInputAndTheGeneratorsOutput) {
  // The room has 2 channels in general but 8 at 48 kHz, so the first case tells whether the rate's
  // own count is used. The mic lists no rates and falls back to its single channel.
  const engine::wire::DeviceGroups inputs = {
      {"Virtual", {{"Virtual:room", "Virtual Room", 2, {{44100, 2}, {48000, 8}}}, {"Virtual:mic", "Mic", 1, {}}}},
      {"Brisel", {}}};
  const engine::wire::DeviceGroups outputs = {{"Virtual", {{"Virtual:room", "Virtual Room", 2, {}}}}};
  engine::settings::EngineSettings s;
  s.host = "Virtual";
  s.device = "Virtual:room";
  s.sample_rate = 48000;
  s.spl_input = {"Virtual", "Virtual:mic", "Mic", 0, 48000, ""};
  struct Case {
    const char* what;
    View view;
    std::string out_device;
    std::vector<std::uint64_t> ticked;
    std::size_t channels;
    std::uint64_t out_rows;
  };
  // Output rows reach the device's own 2 channels or the highest tick, whichever is more: a tick
  // at index 5 needs 6 rows. An output that is not listed still gets 2.
  const Case cases[] = {
      {"transfer: the room at 48 kHz", View::Transfer, "Virtual:room", {0, 1}, 8, 2},
      {"sound level: the mic", View::Spl, "Virtual:room", {0, 1}, 1, 2},
      {"a tick past the device", View::Transfer, "Virtual:room", {0, 5}, 8, 6},
      {"an output device not listed", View::Transfer, "Gone", {}, 8, 2},
  };
  for (const auto& c : cases) {
    s.view = c.view;
    s.out_device = c.out_device;
    s.out_channels = c.ticked;
    RenderValues v = render_values(c.view, ui::link::Link{}, {}, false);
    add_device_choices(v, s, inputs, outputs);
    EXPECT_EQ(v.out_channel_count, c.out_rows) << c.what;
    // The same in each case: a driver stays on offer even when its group has no devices.
    EXPECT_EQ(v.driver_options, (std::vector<Choice>{{"Virtual", "Virtual"}, {"Brisel", "Brask Link"}})) << c.what;
    // Stops the test on a wrong size, because back() on an empty list would be undefined.
    ASSERT_EQ(v.channel_options.size(), c.channels) << c.what;
    // Values count from 0 and texts from 1, so the last of 8 channels is the pair "7" and "Ch 8".
    EXPECT_EQ(v.channel_options.back(), Choice(std::to_string(c.channels - 1), "Ch " + std::to_string(c.channels)));
  }
}

}  // namespace
