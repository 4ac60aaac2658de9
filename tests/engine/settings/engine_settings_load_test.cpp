// The engine's start-up read of engine.kvn and the one-time split from settings.kvn.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "src/engine/settings/engine_settings.hpp"
#include "tests/engine/settings/fixture.hpp"

namespace {

using namespace settings_test;
using engine::settings::EngineSettings;

// The window's file from before the split: window fields and engine fields together.
constexpr std::string_view shared_file = R"((
    dark_mode: false,
    ui_size: Small,
    wing_parts: (eq: true, hp: true, lp: false, delay: true, polarity: true),
    device: "hw:1",
    sample_rate: 44100,
    out_channel: 2,
    gen_db: -12.0,
    folded: ["meter"],
))";

class EngineSettingsLoad : public ConfigTest {
 protected:
  fs::path engine_file() const { return dir / "engine.kvn"; }
  fs::path window_file() const { return dir / "settings.kvn"; }
  fs::path pre_engine() const { return dir / "settings.pre-engine.kvn"; }
};

TEST_F(EngineSettingsLoad, NoConfigFolderGivesDefaults) {
  no_config_folder();
  EXPECT_EQ(EngineSettings::load(), EngineSettings{});
  EXPECT_EQ(events(), std::vector{warn("no config dir, using default engine settings")});
}

TEST_F(EngineSettingsLoad, NeitherFileGivesDefaultsAndMigratesNothing) {
  EXPECT_EQ(EngineSettings::load(), EngineSettings{});
  EXPECT_EQ(events(), std::vector{info("no engine settings found, using defaults")});
  EXPECT_FALSE(fs::exists(engine_file()));
  EXPECT_FALSE(fs::exists(pre_engine()));
}

TEST_F(EngineSettingsLoad, ReadsAndSanitisesEngineFile) {
  write_file(engine_file(), "(sample_rate: 7999, out_channels: [3, 1, 3], spl_fft: 4096, device: \"hw:2\")");
  const EngineSettings s = EngineSettings::load();
  EngineSettings want;
  want.device = "hw:2";
  want.out_channels = {1, 3};
  EXPECT_EQ(s, want);
  EXPECT_EQ(events(), std::vector{info("engine settings loaded")});
}

TEST_F(EngineSettingsLoad, FirstStartSplitsTheWindowFileOnce) {
  write_file(window_file(), shared_file);
  const EngineSettings first = EngineSettings::load();

  EngineSettings want;
  want.device = "hw:1";
  want.sample_rate = 44100;
  want.out_channels = {2};
  want.gen_db = -12.0f;
  EXPECT_EQ(first, want);
  EXPECT_EQ(events(), std::vector{info("engine settings (from settings.kvn) loaded")});

  EXPECT_EQ(read_file(window_file()), shared_file) << "the window's file stays as it was";
  EXPECT_EQ(read_file(pre_engine()), shared_file);
  // engine.kvn holds the engine fields in the preference file form, the legacy output
  // channel already folded into the list (it is never written itself).
  EXPECT_EQ(read_file(engine_file()), kvn::to_pretty(want).value());

  // The next start reads engine.kvn and migrates nothing.
  fs::remove(pre_engine());
  EXPECT_EQ(EngineSettings::load(), first);
  EXPECT_EQ(events(), std::vector{info("engine settings loaded")});
  EXPECT_FALSE(fs::exists(pre_engine()));
}

// Values out of the sanitiser's ranges reach engine.kvn as they were; the engine runs on the
// sanitised ones.
TEST_F(EngineSettingsLoad, TheSplitWritesTheRecordAsRead) {
  write_file(window_file(), "(cycles: 7.0, sine_hz: 5.0, out_channel: 3, dark_mode: true)");
  const EngineSettings running = EngineSettings::load();
  EXPECT_EQ(running.cycles, 6.0f);
  EXPECT_EQ(running.sine_hz, 10.0f);
  const EngineSettings written = kvn::from_text<EngineSettings>(read_file(engine_file())).value();
  EXPECT_EQ(written.cycles, 7.0f);
  EXPECT_EQ(written.sine_hz, 5.0f);
  EXPECT_EQ(written.out_channels, std::vector<std::uint64_t>{3});
  EXPECT_EQ(EngineSettings::load(), running);
}

TEST_F(EngineSettingsLoad, MalformedWindowFileMigratesTheDefaults) {
  write_file(window_file(), "(ui_size: Huge,");
  EXPECT_EQ(EngineSettings::load(), EngineSettings{});
  EXPECT_EQ(read_file(engine_file()), kvn::to_pretty(EngineSettings{}).value());
  EXPECT_EQ(read_file(dir / "settings.kvn.bad"), "(ui_size: Huge,");
  EXPECT_EQ(read_file(pre_engine()), "(ui_size: Huge,");
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with("engine settings (from settings.kvn): ")) << logged[0].message;
}

TEST_F(EngineSettingsLoad, PresentEngineFileKeepsTheWindowFileUnread) {
  write_file(window_file(), shared_file);
  write_file(engine_file(), "(sample_rate:");
  EXPECT_EQ(EngineSettings::load(), EngineSettings{});
  EXPECT_TRUE(fs::exists(dir / "engine.kvn.bad"));
  EXPECT_FALSE(fs::exists(pre_engine()));
  EXPECT_FALSE(fs::exists(dir / "settings.kvn.bad"));
  EXPECT_EQ(read_file(engine_file()), "(sample_rate:");
}

// Only a missing engine.kvn starts the split. When its status cannot be read for another
// reason (here a link that points at itself), the split would write over it.
TEST_F(EngineSettingsLoad, EngineFileThatCannotBeLookedAtIsNotReplaced) {
  write_file(window_file(), shared_file);
  fs::create_symlink("engine.kvn", engine_file());
  EXPECT_EQ(EngineSettings::load(), EngineSettings{});
  EXPECT_TRUE(fs::is_symlink(engine_file()));
  EXPECT_FALSE(fs::exists(pre_engine()));
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with("engine settings unreadable, using defaults: "))
      << logged[0].message;
}

// A FIFO or a device where the window's file should be is neither waited on nor copied: the
// split writes the defaults.
TEST_F(EngineSettingsLoad, ASpecialWindowFileSplitsTheDefaults) {
  const std::function<void(const fs::path&)> makes[] = {
      [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
      [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
  };
  for (const auto& make : makes) {
    fs::remove(window_file());
    fs::remove(engine_file());
    make(window_file());
    EXPECT_EQ(EngineSettings::load(), EngineSettings{});
    EXPECT_EQ(read_file(engine_file()), kvn::to_pretty(EngineSettings{}).value());
    EXPECT_FALSE(fs::exists(pre_engine()));
    auto logged = events();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], warn("engine settings (from settings.kvn) unreadable, using defaults: not a regular file"));
    EXPECT_TRUE(logged[1].message.starts_with("settings.kvn not copied before the split: ")) << logged[1].message;
  }
}

TEST_F(EngineSettingsLoad, FailedCopyBeforeTheSplitStillWritesEngineFile) {
  write_file(window_file(), shared_file);
  fs::create_directory(pre_engine());
  const EngineSettings s = EngineSettings::load();
  EXPECT_EQ(s.device, "hw:1");
  auto logged = events();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], info("engine settings (from settings.kvn) loaded"));
  EXPECT_EQ(logged[1].level, spdlog::level::warn);
  EXPECT_TRUE(logged[1].message.starts_with("settings.kvn not copied before the split: "))
      << logged[1].message;
  EXPECT_EQ(kvn::from_text<EngineSettings>(read_file(engine_file())).value().device, "hw:1");
}

}  // namespace
