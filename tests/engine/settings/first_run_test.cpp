// A first run on the virtual room: the starting settings are written only into a folder
// without engine settings, read back as written, never replace anything, and play at a level
// the room's reference wire carries unclipped.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/generator/generator.hpp"
#include "src/engine/settings/first_run.hpp"
#include "tests/engine/settings/fixture.hpp"

namespace {

using namespace settings_test;
using engine::settings::EngineSettings;
using engine::settings::FirstRun;
using engine::settings::room_settings;
using engine::settings::write_first_run;

class FirstRunTest : public ConfigTest {};

TEST_F(FirstRunTest, AFreshFolderGetsTheRoomAndTheEngineReadsItBack) {
  ASSERT_EQ(write_first_run(dir), FirstRun::Written);
  const EngineSettings loaded = EngineSettings::load();
  EXPECT_EQ(loaded, room_settings());
  EXPECT_EQ(loaded.device, "Virtual:room");
  EXPECT_EQ(loaded.out_device, "Virtual:room");
  EXPECT_EQ(loaded.out_channels, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(loaded.signal, engine::wire::Signal::Pink);
  EXPECT_TRUE(loaded.find_on_start);
  // Nothing but the file is left behind, and a second run leaves it as it is.
  const std::string written = read_file(dir / "engine.kvn");
  ASSERT_EQ(write_first_run(dir), FirstRun::AlreadySet);
  EXPECT_EQ(read_file(dir / "engine.kvn"), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FirstRunTest, SettingsAlreadyThereAreNeverTouched) {
  struct Case {
    const char* name;
    const char* text;  // null: a folder
  };
  // engine.kvn in any state, and a window's settings.kvn the engine would take its own from.
  const Case cases[] = {{"engine.kvn", "(gen_db: -3.0)"},
                        {"engine.kvn", "not notation"},
                        {"engine.kvn", ""},
                        {"engine.kvn", nullptr},
                        {"settings.kvn", "(device: \"hw:1\")"}};
  for (const auto& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.text) {
      write_file(dir / c.name, c.text);
    } else {
      fs::create_directory(dir / c.name);
    }
    EXPECT_EQ(write_first_run(dir), FirstRun::AlreadySet) << c.name << " " << (c.text ? c.text : "folder");
    if (c.text) {
      EXPECT_EQ(read_file(dir / c.name), c.text);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << c.name;
  }
}

TEST_F(FirstRunTest, AFolderThatCannotBeWrittenIsAnError) {
  write_file(root / "file", "");
  const auto done = write_first_run(root / "file");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Not a directory");
}

// Both outputs play the same noise and sum on the wire: its peaks over ten minutes stay at
// least 6 dB below full scale, where the room clips.
TEST(FirstRunLevel, TheReferenceWireStaysUnclipped) {
  const EngineSettings s = room_settings();
  auto g = engine::generator::Generator::start(48000, {.gen_db = s.gen_db, .signal = s.signal});
  std::vector<float> block(48000);
  float peak = 0;
  for (int second = 0; second < 600; ++second) {
    g.render(block.data(), block.size());
    for (float v : block) peak = std::max(peak, std::fabs(float(s.out_channels.size()) * v));
  }
  EXPECT_LE(peak, 0.5f);
  EXPECT_GE(peak, 0.1f);  // and loud enough to measure through the room's noise
}

}  // namespace
