// Reading and writing one preference file, with every fallback and its log event.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "tests/engine/settings/fixture.hpp"

namespace {

using namespace settings_test;
using engine::settings::EngineSettings;
using engine::settings::load_kvn;
using engine::settings::save_kvn;

// Each test puts something at engine.kvn in its own folder, runs load_kvn or save_kvn on it, and
// then checks the returned record, the log events and what is left on disk. A load that cannot use
// the file still returns a default record, so the event and the .bad copy are what tell the
// failures apart. Load messages begin with the label passed in load(), save messages with the
// path. Reading events() also clears them, so each check sees just what was logged since the one
// before it, and the order of loads, saves and checks matters.
class PreferenceFile : public ConfigTest {
 protected:
  EngineSettings load() { return load_kvn<EngineSettings>(dir / "engine.kvn", "engine settings"); }
  fs::path file() const { return dir / "engine.kvn"; }
  fs::path bad() const { return dir / "engine.kvn.bad"; }
};

// The unknown later_field is skipped with its whole nested value, and the blank lines after the
// record are accepted. A list missing from the text reads as empty, while a default record holds
// channel 0, so out_channels has to be cleared in the expected record.
TEST_F(PreferenceFile, ReadsAWholeRecord) {
  write_file(file(), "(sample_rate: 44100, later_field: (x: [1]))\n\n");
  EngineSettings want;
  want.out_channels = {};
  want.sample_rate = 44100;
  EXPECT_EQ(load(), want);
  EXPECT_EQ(events(), std::vector{info("engine settings loaded")});
}

// A missing file is a normal first start: it is logged as info rather than as a warning, and there
// is nothing to copy to engine.kvn.bad.
TEST_F(PreferenceFile, MissingFileGivesDefaults) {
  EXPECT_EQ(load(), EngineSettings{});
  EXPECT_EQ(events(), std::vector{info("no engine settings found, using defaults")});
  EXPECT_FALSE(fs::exists(bad()));
}

// An unreadable file is kept before the next save writes the defaults over it; a folder, a
// FIFO or a device in its place is left alone (nothing can write over it) and never waited on.
TEST_F(PreferenceFile, UnreadableFileGivesDefaultsAndIsKept) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string reason;
    bool kept;
  };
  // Builds a maker that holds its own copy of the bytes, so it stays valid after this call
  // returns.
  const auto text = [](std::string t) { return [t](const fs::path& p) { write_file(p, t); }; };
  const Case cases[] = {
      {"folder in its place", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory", false},
      {"FIFO in its place", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file",
       false},
      {"link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file", false},
      {"longer than the limit",
       [](const fs::path& p) {
         // Growing the file fills it with zero bytes up to one byte past the limit, so the
         // expected reason is its size and not its content.
         write_file(p, "(");
         fs::resize_file(p, engine::settings::max_preference_file + 1);
       },
       "File too large", true},
      {"not UTF-8", text("(host: \"caf\xe9\")"), "stream did not contain valid UTF-8", true},
      {"truncated UTF-8", text("(host: \"\xe2\x82"), "stream did not contain valid UTF-8", true},
  };
  for (const Case& c : cases) {
    // A case may leave a folder, a FIFO or a link behind, and a .bad copy from an earlier case
    // would make the exists check below meaningless. For the link, remove_all deletes the link
    // itself and not the device it points to.
    fs::remove_all(file());
    fs::remove_all(bad());
    c.make(file());
    // Looks at the link and not through it, so replacing the link with some other entry would show
    // up as a changed type.
    const auto before = fs::symlink_status(file()).type();
    // A folder, FIFO or device has no usable file size and asking for it can throw, so the size is
    // taken just for the cases that are kept.
    const std::uintmax_t size = c.kept ? fs::file_size(file()) : 0;
    EXPECT_EQ(load(), EngineSettings{}) << c.name;
    const std::string kept = c.kept ? "; kept as " + bad().string() : "";
    EXPECT_EQ(events(), std::vector{warn("engine settings unreadable, using defaults: " + c.reason + kept)})
        << c.name;
    EXPECT_EQ(fs::symlink_status(file()).type(), before) << c.name;
    EXPECT_EQ(fs::exists(bad()), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(fs::file_size(bad()), size) << c.name;
      EXPECT_EQ(read_file(bad()), read_file(file())) << c.name;
    }
  }
}

// These texts are valid UTF-8 that the reader rejects. An empty file counts as malformed and is
// not treated like a missing one.
TEST_F(PreferenceFile, MalformedFileIsKeptAsBadCopy) {
  const std::string_view texts[] = {
      "",                                  // empty
      "(sample_rate: 44100) ()",           // a second record after the first
      "(sample_rate: 44100) x",            // other text after it
      "\xef\xbb\xbf(sample_rate: 44100)",  // a byte-order mark is not whitespace
      "(view: Meter)",                     // unknown variant
      "(host: \"a\", host: \"a\")",        // a field twice
      "(sample_rate: \"fast\")",           // wrong kind of value
  };
  // The .bad copy is not removed between the texts, so each load also has to replace the copy left
  // by the one before.
  for (std::string_view text : texts) {
    write_file(file(), text);
    // The expected message is taken from the reader itself, which ties the log event to the
    // reader's error without fixing its wording here.
    const std::string reader_error = kvn::from_text<EngineSettings>(text).error();
    EXPECT_EQ(load(), EngineSettings{}) << text;
    EXPECT_EQ(events(), std::vector{warn("engine settings: " + reader_error + "; kept as " + bad().string() +
                                         ", using defaults")})
        << text;
    EXPECT_EQ(read_file(bad()), text);
    EXPECT_EQ(read_file(file()), text) << "the malformed file itself stays";
  }
  // The reader's error carries its position.
  write_file(file(), "(\n  sample_rate: 44100,\n  view: Meter,\n)");
  load();
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with("engine settings: 3:"));
}

// A folder at the .bad path makes the copy fail. The load still gives defaults and logs a single
// warning that joins both problems; the reason after "copy failed: " is left unchecked.
TEST_F(PreferenceFile, FailedCopyIsReported) {
  write_file(file(), "(");
  fs::create_directory(bad());
  EXPECT_EQ(load(), EngineSettings{});
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, spdlog::level::warn);
  EXPECT_TRUE(logged[0].message.starts_with(
      "engine settings: " + kvn::from_text<EngineSettings>("(").error() + "; using defaults (copy failed: "))
      << logged[0].message;
  EXPECT_TRUE(fs::is_directory(bad()));
}

// The file must equal the pretty text exactly, so nothing of the old record may remain. A
// successful save logs nothing.
TEST_F(PreferenceFile, SaveWritesThePrettyTextWhole) {
  EngineSettings s;
  s.sample_rate = 96000;
  write_file(file(), "(old: 1)");
  save_kvn(file(), s);
  EXPECT_EQ(read_file(file()), kvn::to_pretty(s).value());
  EXPECT_EQ(events(), std::vector<LogEvent>{});
  EXPECT_EQ(load(), s);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(PreferenceFile, FailedSavesAreLoggedAndChangeNothing) {
  // The folder is missing: nothing is created.
  const fs::path nowhere = dir / "gone" / "engine.kvn";
  // Saving does not create missing parent folders.
  save_kvn(nowhere, EngineSettings{});
  EXPECT_EQ(events(), std::vector{error(nowhere.string() + " not saved: No such file or directory")});
  EXPECT_FALSE(fs::exists(dir / "gone"));

  // Paths are logged as text, bytes that are not UTF-8 replaced.
  save_kvn(dir / "\xff" / "engine.kvn", EngineSettings{});
  EXPECT_EQ(events(),
            std::vector{error(dir.string() + "/\uFFFD/engine.kvn not saved: No such file or directory")});

  // A folder stands where the file should be.
  fs::create_directory(file());
  save_kvn(file(), EngineSettings{});
  auto logged = events();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, spdlog::level::err);
  EXPECT_TRUE(logged[0].message.starts_with(file().string() + " not saved: ")) << logged[0].message;
  EXPECT_TRUE(fs::is_directory(file()));
  // The one entry is the folder made above, so neither a temporary file nor a folder from the two
  // earlier saves was left here.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "no temporary file left";
}

}  // namespace
