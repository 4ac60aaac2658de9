// The Generator card without a display: what it shows for each signal and output, its outputs
// and channel rows, and the held values it sends.
#include <limits>

#include <gtest/gtest.h>

#include "src/ui/main_window/right_pane/config/generator_card.hpp"
#include "src/ui/main_window/right_pane/config/generator_settings.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::EngineSettings;
using engine::wire::AudioDevice;
using engine::wire::Signal;

// An input on `host` whose device is `device`, last seen as `name`.
engine::settings::Input input_at(std::string host, std::string device, std::string name) {
  // Fields that are not named here keep their defaults.
  engine::settings::Input input;
  input.host = std::move(host);
  input.device = std::move(device);
  input.device_name = std::move(name);
  return input;
}

// The component function takes no arguments, so render passes the props through this pointer.
GeneratorCardProps* shown = nullptr;
vdom::Node card_root() { return generator_card(*shown); }

// The pointer refers to this call's own parameter, so card_root may be drawn only inside render.
// The harness is destroyed before the parameter, and the html leaves as a string that depends on
// neither.
std::string render(GeneratorCardProps p) {
  shown = &p;
  vdom::TestHarness h(vdom::component(card_root));
  h.settle();
  return h.html();
}

bool has(const std::string& html, const std::string& text) { return html.find(text) != std::string::npos; }

// Hz belongs to the sine, and the length to the sweep. The clipping note needs both pink noise and
// a level above -10 dBFS: -9 shows it, exactly -10 does not, and a chirp at -6 does not either.
TEST(GeneratorCard, RowsFollowTheSignalAndTheLevel) {
  struct Case {
    Signal signal;
    float gen_db;
    bool hz, length, pink_warning;
  };
  const Case cases[] = {
      {Signal::Sine, -20, true, false, false},  {Signal::Sweep, -20, false, true, false},
      {Signal::Pink, -6, false, false, true},   {Signal::Pink, -10, false, false, false},
      {Signal::Pink, -9, false, false, true},   {Signal::Chirp, -6, false, false, false},
  };
  for (const auto& c : cases) {
    GeneratorCardProps p;
    p.signal = c.signal;
    p.gen_db = c.gen_db;
    const std::string html = render(p);
    EXPECT_EQ(has(html, ">Hz<"), c.hz) << int(c.signal);
    EXPECT_EQ(has(html, ">Length s<"), c.length) << int(c.signal);
    EXPECT_EQ(has(html, "Pink clips above -10 dBFS"), c.pink_warning) << int(c.signal) << " " << c.gen_db;
  }
}

TEST(GeneratorCard, ChannelRowsOnlyWithAnOutputAndMarkedPastTheDevice) {
  const AudioDevice two{"Virtual:room", "Virtual Room", 2, {}};
  GeneratorCardProps p;
  p.out_device = two.id;
  p.out_channels = {0, 3};
  // Channels are numbered from 0, so a tick at 3 asks for 4 rows although the device has 2. The
  // two extra rows are marked instead of hidden, which leaves the user a way to untick them.
  p.channel_rows = out_channel_count(two, 48000, p.out_channels);
  p.device_channels = 2;
  std::string html = render(p);
  EXPECT_EQ(p.channel_rows, 4u);
  for (const char* row : {">Ch 1<", ">Ch 2<", ">Ch 3 (not on this device)<", ">Ch 4 (not on this device)<"})
    EXPECT_TRUE(has(html, row)) << row;
  EXPECT_FALSE(has(html, "No output channel ticked"));

  // The device is still chosen here, and only then is an empty set of ticks worth a warning. Once
  // the device is cleared as well, both the rows and the warning go.
  p.out_channels.clear();
  EXPECT_TRUE(has(render(p), "No output channel ticked: the generator plays nowhere"));
  p.out_device.clear();
  html = render(p);
  EXPECT_FALSE(has(html, "class=\"trace\""));
  EXPECT_FALSE(has(html, "No output channel ticked"));

  // Without a device 2 rows are assumed. A tick at 11 stretches the count to 12. A count listed
  // for the rate replaces the general one, so 8 channels become 4 at 96 kHz.
  EXPECT_EQ(out_channel_count(std::nullopt, 48000, {}), 2u);
  EXPECT_EQ(out_channel_count(two, 48000, {0, 11}), 12u);
  EXPECT_EQ(out_channel_count(AudioDevice{"x", "X", 8, {{96000, 4}}}, 96000, {}), 4u);
}

TEST(GeneratorCard, OutputsOfferNoneTheGroupAndAnUnpluggedDevice) {
  const std::vector<AudioDevice> outputs{{"a", "Desk", 2, {}}};
  const engine::settings::Input input = input_at("ALSA", "gone", "Old Interface");
  EXPECT_EQ(output_options(outputs, "", input), (std::vector<Choice>{{"", "None"}, {"a", "Desk"}}));
  // An output missing from the list stays on offer so that the selection does not vanish. Its name
  // comes from the input when both are the same device; otherwise only the id is known, and that
  // is shown.
  EXPECT_EQ(output_options(outputs, "gone", input).back(), Choice("gone", "Old Interface (unplugged)"));
  EXPECT_EQ(output_options(outputs, "other", input).back(), Choice("other", "other (unplugged)"));
}

struct GeneratorFixture : CellsFixture {
  // Settings only change while connected, so the tests below start from a connected link.
  GeneratorFixture() { link(ls::Connected{7}); }
  const EngineSettings& s() { return cells.shared.engine.settings.peek(); }
};

TEST(GeneratorSettings, OutputsDropChannelsTheDeviceLacksAndNoneKeepsThem) {
  // The second device has 8 channels in general but 4 at 96 kHz, which is the rate used below.
  // Channel 5 would survive the first count but not the second.
  const std::vector<AudioDevice> outputs{{"two", "Two", 2, {}}, {"eight", "Eight", 8, {{96000, 4}}}};
  GeneratorFixture f;
  f.cells.shared.engine.settings.write([](EngineSettings& s) { s.out_channels = {0, 1, 5}; });
  // Choosing None keeps the ticks, including channel 5, so they are still there when a device is
  // chosen again.
  choose_output(f.cells.shared, "", outputs, 48000);
  EXPECT_EQ(f.s().out_device, "");
  EXPECT_EQ(f.s().out_channels, (std::vector<std::uint64_t>{0, 1, 5}));
  choose_output(f.cells.shared, "eight", outputs, 96000);
  EXPECT_EQ(f.s().out_channels, (std::vector<std::uint64_t>{0, 1}));
  // The choice above has already dropped channel 5, so it is put back before the next device is
  // tried.
  f.cells.shared.engine.settings.write([](EngineSettings& s) { s.out_channels = {0, 1, 5}; });
  choose_output(f.cells.shared, "two", outputs, 48000);
  EXPECT_EQ(f.s().out_device, "two");
  EXPECT_EQ(f.s().out_channels, (std::vector<std::uint64_t>{0, 1}));
}

TEST(GeneratorSettings, ValuesAreHeldAndANaNNeverReachesTheEngine) {
  GeneratorFixture f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    // A setter and a pointer to the field it writes, so that one loop can check three setters.
    void (*set)(const SharedCells&, double);
    float EngineSettings::*field;
    double typed;
    float stored;
  };
  // The ranges are 10 to 20000 Hz, 0.5 to 30 s and -60 to 0 dB. Values outside land on the nearest
  // end, and -6 shows that a value inside passes unchanged.
  const Case cases[] = {
      {set_sine_hz, &EngineSettings::sine_hz, 5, 10},         {set_sine_hz, &EngineSettings::sine_hz, 30000, 20000},
      {set_sweep_secs, &EngineSettings::sweep_secs, 0.1, 0.5}, {set_sweep_secs, &EngineSettings::sweep_secs, 45, 30},
      {set_gen_db, &EngineSettings::gen_db, 3, 0},            {set_gen_db, &EngineSettings::gen_db, -80, -60},
      {set_gen_db, &EngineSettings::gen_db, -6, -6},
  };
  for (const auto& c : cases) {
    c.set(f.cells.shared, c.typed);
    EXPECT_EQ(f.s().*c.field, c.stored) << c.typed;
    // NaN comes straight after a stored value, which must remain. Had it replaced the value with a
    // default, most of these cases would show it.
    c.set(f.cells.shared, nan);
    EXPECT_EQ(f.s().*c.field, c.stored) << "NaN after " << c.typed;
  }
  choose_signal(f.cells.shared, "Sweep");
  // Texts are matched with their case: the lower-case one is unknown and leaves the choice before
  // it in place.
  choose_signal(f.cells.shared, "sweep");
  EXPECT_EQ(f.s().signal, Signal::Sweep);
}

}  // namespace
