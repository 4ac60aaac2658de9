// The window's preferences: load with repairs, save, and their fallbacks.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "src/engine/settings/settings.hpp"
#include "tests/engine/settings/fixture.hpp"

namespace {

using namespace settings_test;
using engine::settings::Settings;
using engine::settings::UiSize;

// Tests how the window's Settings are repaired, loaded and saved. load() reads settings.kvn and
// repairs the values in memory, and save() writes the record as it stands. When a save fails, its
// record is held outside the Settings objects until save_pending() or a later save succeeds, so
// what one object does affects the next. The tests therefore depend on the order of their saves
// and on reading the events after each step.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class WindowSettings : public ConfigTest {
 protected:
  // Has to match the path that Settings::load() and save() work out themselves, as neither of them
  // is given one.
  fs::path file() const { return dir / "settings.kvn"; }
};

// The bottom is held to -200 to 190 first, and the top to at most 200 and at least 10 above the
// bottom. With 195 and -20 the bottom becomes 190 and the top is raised to 200, so the limit of
// 190 is what leaves room for the gap. Infinite range values go to the bounds, but an infinite
// width becomes 0 and not 10000.
TEST(SettingsRepair, Table) {
  struct Case {
    float bottom, top, left, right;
    float want_bottom, want_top, want_left, want_right;
  };
  const Case cases[] = {
      {-100, -20, 0, 0, -100, -20, 0, 0},            // defaults stay
      {-500, -495, 0, 0, -200, -190, 0, 0},          // bottom held, top raised above it
      {-100, 1000, 0, 0, -100, 200, 0, 0},           // top held
      {195, -20, 0, 0, 190, 200, 0, 0},              // bottom held, then top raised and held
      {-inf, inf, 0, 0, -200, 200, 0, 0},            // infinities go to the bounds
      {nan, nan, 0, 0, 0, 10, 0, 0},                 // not a number: 0, top then raised
      {-100, -95, -10, 25000, -100, -90, 0, 10000},  // widths held
      {-100, -20, inf, nan, -100, -20, 0, 0},        // widths not finite
      {-100, -20, 10000, 320.5f, -100, -20, 10000, 320.5f},
  };
  for (const Case& c : cases) {
    Settings s;
    s.spl_range_bottom_db = c.bottom;
    s.spl_range_top_db = c.top;
    s.left_width = c.left;
    s.right_width = c.right;
    s.repair();
    // Starts from the defaults, so the comparison also fails if repair() touches a field outside
    // these four.
    Settings want;
    want.spl_range_bottom_db = c.want_bottom;
    want.spl_range_top_db = c.want_top;
    want.left_width = c.want_left;
    want.right_width = c.want_right;
    EXPECT_EQ(s, want) << c.bottom << " " << c.top << " " << c.left << " " << c.right;
  }
}

TEST_F(WindowSettings, EmptyFolderGivesDefaultsAndFirstSaveWritesThem) {
  const Settings s = Settings::load();
  EXPECT_EQ(s, Settings{});
  EXPECT_TRUE(s.dark_mode);
  EXPECT_EQ(s.ui_size, UiSize::Tiny);
  EXPECT_FALSE(s.show_rta);
  EXPECT_EQ(events(), std::vector{info("no settings found, using defaults")});
  EXPECT_FALSE(fs::exists(file()));

  // Loading did not create the file; this save does. The single event checked below comes from the
  // second load, so a save that works logs nothing.
  s.save();
  EXPECT_EQ(read_file(file()), kvn::to_pretty(Settings{}).value());
  EXPECT_EQ(Settings::load(), s);
  EXPECT_EQ(events(), std::vector{info("settings loaded")});
}

// The top of -495 is first below the range and then lifted to 10 above the repaired bottom, which
// gives -190. The reader accepts the word inf, so an infinite width can come from a file and has
// to be repaired here.
TEST_F(WindowSettings, LoadRepairsWhatItRead) {
  write_file(file(),
             "(spl_range_bottom_db: -500.0, spl_range_top_db: -495.0, right_width: inf, show_rta: true)");
  const Settings s = Settings::load();
  EXPECT_EQ(s.spl_range_bottom_db, -200.0f);
  EXPECT_EQ(s.spl_range_top_db, -190.0f);
  EXPECT_EQ(s.right_width, 0.0f);
  EXPECT_TRUE(s.show_rta);
  // Repairs reach the file only with the next save.
  EXPECT_NE(read_file(file()).find("-500.0"), std::string::npos);
}

// One unknown variant discards the whole record: dark_mode returns to its default of true although
// its own text was valid.
TEST_F(WindowSettings, UnknownUiSizeKeepsTheFileAsBad) {
  const std::string text = "(dark_mode: false, ui_size: Huge)";
  write_file(file(), text);
  EXPECT_EQ(Settings::load(), Settings{});
  EXPECT_EQ(read_file(dir / "settings.kvn.bad"), text);
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, spdlog::level::warn);
  EXPECT_TRUE(logged[0].message.starts_with("settings: 1:"));
  EXPECT_TRUE(
      logged[0].message.ends_with("; kept as " + (dir / "settings.kvn.bad").string() + ", using defaults"));
}

// Unknown fields are skipped while reading and have no place in the record, so a save by this
// program drops them from the file.
TEST_F(WindowSettings, LaterFieldsLoadAndDisappearAtTheNextSave) {
  write_file(file(), "(dark_mode: false, theme_of_2030: (accent: \"teal\"))");
  Settings s = Settings::load();
  EXPECT_FALSE(s.dark_mode);
  s.show_ir = false;
  s.save();
  const std::string saved = read_file(file());
  EXPECT_EQ(saved.find("theme_of_2030"), std::string::npos);
  EXPECT_EQ(kvn::from_text<Settings>(saved).value(), s);
}

// With nowhere to write, save() returns without logging an error; the one warning comes from
// load().
TEST_F(WindowSettings, NoConfigFolderUsesDefaultsAndSkipsSaves) {
  no_config_folder();
  EXPECT_EQ(Settings::load(), Settings{});
  EXPECT_EQ(events(), std::vector{warn("no config dir, using default settings")});
  Settings{}.save();
  EXPECT_EQ(events(), std::vector<LogEvent>{});
}

TEST_F(WindowSettings, FailedSavesKeepTheOldFile) {
  Settings s;
  // These bytes are not valid UTF-8, so the record cannot be turned into text at all and the old
  // file has to survive unchanged.
  s.recent_projects = {fs::path("/projects/\xff\xfe.kvproject")};
  write_file(file(), "(dark_mode: false)");
  s.save();
  EXPECT_EQ(events(),
            std::vector{error(file().string() + " not saved: path contains invalid UTF-8 characters")});
  EXPECT_EQ(read_file(file()), "(dark_mode: false)");

  fs::remove(file());
  fs::create_directory(file());
  Settings{}.save();
  // This failure is logged although no save has succeeded since the first one; its cause is a
  // different one.
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, spdlog::level::err);
  EXPECT_TRUE(logged[0].message.starts_with(file().string() + " not saved: ")) << logged[0].message;
}

// A save that fails is kept, the newest one only, until a later try writes it; the failure is
// logged once however often it is tried, and again only after a success.
TEST_F(WindowSettings, AFailedSaveIsKeptUntilATryWritesIt) {
  fs::create_directory(file());  // nothing can be written in its place
  Settings first, second;
  first.dark_mode = false;
  second.dark_mode = false;
  second.left_pane = false;
  first.save();
  second.save();
  // The folder is still in the way, so this retry fails too and returns false. Three failed tries
  // have left one event.
  EXPECT_FALSE(Settings::save_pending());
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with(file().string() + " not saved: ")) << logged[0].message;

  fs::remove(file());
  EXPECT_TRUE(Settings::save_pending());
  EXPECT_EQ(events(), std::vector<LogEvent>{});
  // left_pane is false in the second record alone, which shows that the newer save replaced the
  // older one while both were waiting.
  EXPECT_EQ(kvn::from_text<Settings>(read_file(file())).value(), second);
  EXPECT_TRUE(Settings::save_pending()) << "nothing is kept once written";

  fs::remove(file());
  fs::create_directory(file());
  // Fails because of the folder, so the first record is now the one being kept.
  first.save();
  EXPECT_EQ(events().size(), 1u) << "a failure after a success is logged again";
  fs::remove(file());
  second.save();
  // If the successful save had not dropped the kept record, this call would write the first one
  // over it, which the next check would show.
  EXPECT_TRUE(Settings::save_pending()) << "a later save that succeeds replaces the kept one";
  EXPECT_EQ(kvn::from_text<Settings>(read_file(file())).value(), second);
}

}  // namespace
