// The calibration library in a real configuration folder: adding under free names,
// listing, and loading onto the display grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/engine/miccal/miccal.hpp"
#include "src/engine/tf/grid.hpp"
#include "tests/support/config_folder.hpp"

namespace miccal = engine::miccal;
namespace fs = std::filesystem;

namespace {

struct Names {
  static constexpr const char* module = "Korvane::engine::miccal";
  static constexpr const char* folder = "korvane-miccal";
};

// lib is only a path at first: the folder appears with the first store(), so a test can also see
// the library before it exists.
class Library : public test_support::ConfigFolderTest<Names> {
 protected:
  void SetUp() override {
    // The base class must run first, as lib is built from the dir it prepares.
    ConfigFolderTest::SetUp();
    lib = dir / "miccal";
  }
  // Writes past miccal::add, so tests can plant names and contents that add would clean or refuse.
  // Only lib itself is created: a name such as "sub/x.txt" needs its folder made beforehand.
  void store(const std::string& name, std::string_view text) {
    fs::create_directories(lib);
    test_support::write_file(lib / name, text);
  }
  fs::path lib;
};

std::string read(const fs::path& p) {
  // Binary, so that the bytes are compared as stored, without newline translation.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three different texts that each hold a valid pair, since add refuses a text without one.
const std::string A = "20 1\n";
const std::string B = "20 2\n";
const std::string C = "20 3\n";

}  // namespace

TEST_F(Library, AddTakesTheFirstFreeNameOrFindsTheSameText) {
  store("mic.txt", A);
  store("mic 2.txt", B);
  // "mic.txt" holds A and "mic 2.txt" holds B, both different from C, so the search goes on to 3.
  // Numbering starts at 2 and goes before the extension.
  EXPECT_EQ(miccal::add("mic.txt", C), "mic 3.txt");
  EXPECT_EQ(read(lib / "mic 3.txt"), C);
  // The same text under the same proposed name is found, not written again.
  const auto before = fs::last_write_time(lib / "mic 2.txt");
  EXPECT_EQ(miccal::add("mic.txt", B), "mic 2.txt");
  EXPECT_EQ(fs::last_write_time(lib / "mic 2.txt"), before);
  // Without a dot the numbers go at the end.
  EXPECT_EQ(miccal::add("mic", A), "mic");
  EXPECT_EQ(miccal::add("mic", B), "mic 2");
  // A name that holds a folder counts as taken.
  fs::create_directories(lib / "sub.txt");
  EXPECT_EQ(miccal::add("sub.txt", A), "sub 2.txt");
}

TEST_F(Library, AddCleansNamesSoNothingLeavesOrHidesInTheFolder) {
  struct Case {
    const char* proposed;
    const char* stored;
  };
  // Separators become dashes and dots at the ends are dropped: "../../evil.txt" turns into
  // "..-..-evil.txt" and then "-..-evil.txt". A name with nothing left becomes "Imported", and the
  // second such name gets a number.
  const Case cases[] = {
      {"../../evil.txt", "-..-evil.txt"}, {"..", "Imported"},      {".hidden", "hidden"},
      {"a/b:c.txt", "a-b-c.txt"},         {"  \t ", "Imported 2"}, {"..x..", "x"},
  };
  for (const auto& c : cases) {
    // The proposed name is put into the text to make each one different. With equal texts, the
    // blank name would find the "Imported" stored for ".." instead of taking "Imported 2".
    auto got = miccal::add(c.proposed, "10 1\n# " + std::string(c.proposed));
    ASSERT_TRUE(got) << c.proposed << ": " << got.error();
    EXPECT_EQ(*got, c.stored) << c.proposed;
    EXPECT_TRUE(fs::is_regular_file(lib / *got)) << c.proposed;
  }
  // Looks one level up: nothing may have been written beside the configuration folder.
  for (const auto& e : fs::directory_iterator(root))
    EXPECT_TRUE(e.path() == dir || e.path().filename() == dir.filename()) << e.path();
}

TEST_F(Library, AddRefusesWhatIsNoCalibration) {
  EXPECT_EQ(miccal::add("c.txt", "# only a comment\n").error(),
            "Not a calibration file: no frequency / dB pairs found");
  std::string huge = "20 1\n";
  // The text starts with a valid pair and is one byte over the limit, so only its size can be the
  // reason for the refusal.
  huge.resize(miccal::MOST_BYTES + 1, '#');
  EXPECT_EQ(miccal::add("c.txt", huge).error(), "not a calibration-sized file");
  EXPECT_FALSE(fs::exists(lib / "c.txt"));
  no_config_folder();
  EXPECT_EQ(miccal::add("c.txt", A).error(), "no config folder");
  EXPECT_TRUE(miccal::list().empty());
}

TEST_F(Library, AddGivesUpAfterAThousandTakenNames) {
  store("m", B);
  // With "m" itself this makes a thousand taken names, all holding B, so A neither matches one nor
  // finds a gap.
  for (int i = 2; i <= 1000; ++i) store("m " + std::to_string(i), B);
  EXPECT_EQ(miccal::add("m", A).error(), "no free name for \"m\" in the calibration library");
  // A stored file over the size limit still counts as taken, and the search moves on to the next
  // number.
  store("big", std::string(miccal::MOST_BYTES + 10, '1'));
  EXPECT_EQ(miccal::add("big", A), "big 2");
}

TEST_F(Library, ListsRegularFilesByNameWithoutCase) {
  EXPECT_TRUE(miccal::list().empty());  // no folder yet
  store("b.txt", A);
  store("A.txt", A);
  store("a.txt", A);
  store(".hidden", A);
  fs::create_directories(lib / "folder");
  fs::create_symlink(lib / "b.txt", lib / "link.txt");
  fs::create_symlink(lib / "gone", lib / "dangling");
  auto names = miccal::list();
  // The hidden file, the folder and the dangling link are left out, while a link to a regular file
  // counts. The test needs a file system that tells "A.txt" from "a.txt".
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[2], "b.txt");
  EXPECT_EQ(names[3], "link.txt");
  // These two are equal without case, so their order is left open and they are compared as a set.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
            (std::set<std::string>{"A.txt", "a.txt"}));
}

TEST_F(Library, LoadsOntoTheGrid) {
  store("flat", "1000 2.5\n");
  store("ramp", "20 0\n20000 6\n");
  auto flat = miccal::load("flat");
  ASSERT_EQ(flat.size(), engine::tf::GRID_POINTS);
  // A single pair applies to the whole grid.
  for (float v : flat) EXPECT_EQ(v, 2.5f);
  // An absolute path works too.
  auto ramp = miccal::load((lib / "ramp").string());
  ASSERT_EQ(ramp.size(), engine::tf::GRID_POINTS);
  EXPECT_EQ(ramp[0], 0.0f);
  EXPECT_NEAR(ramp[239], 6.0f, 1e-4);
  // Point 119 of 0 to 239 on a logarithmic grid: 6 * 119 / 239 is about 2.99 dB.
  EXPECT_NEAR(ramp[119], 2.99f, 0.01);
  // Two pairs around a point: linear in log frequency.
  store("step", "100 0\n1000 10\n");
  const auto& f = engine::tf::point_freq();
  auto step = miccal::load("step");
  for (std::size_t i = 0; i < f.size(); ++i) {
    // Outside the pairs the end values hold. Between them 100 to 1000 Hz is one decade, so 10 dB
    // times the log: about 5 dB at 316 Hz.
    const float want = f[i] <= 100 ? 0 : f[i] >= 1000 ? 10 : 10 * std::log10(f[i] / 100);
    EXPECT_NEAR(step[i], want, 1e-4) << f[i];
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(Library, LoadGivesNothingForBadReferences) {
  store("x.txt", A);
  store("bad.txt", "no pairs\n");
  store("big.txt", std::string(miccal::MOST_BYTES + 1, '1'));
  store(".x.txt", A);
  fs::create_directories(lib / "sub");
  // These files exist, so references to them below are refused for their form and not because
  // nothing is there.
  store("sub/x.txt", A);
  // Not library names: nothing, and nothing logged.
  for (const char* ref : {"", "../miccal/x.txt", "sub/x.txt", "sub\\x.txt", ".x.txt"})
    EXPECT_TRUE(miccal::load(ref).empty()) << ref;
  // Checked before the next loop, so the three events counted later belong to that loop alone.
  EXPECT_TRUE(events().empty());
  // Named but unusable: nothing, with a warning naming the pick.
  for (const char* ref : {"missing.txt", "bad.txt", "big.txt"}) EXPECT_TRUE(miccal::load(ref).empty()) << ref;
  const auto logged = events();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].message, "mic calibration not loaded: No such file or directory pick=missing.txt");
  EXPECT_EQ(logged[1].message, "mic calibration not loaded: no frequency / dB pairs found pick=bad.txt");
  EXPECT_EQ(logged[2].message, "mic calibration not loaded: not a calibration-sized file pick=big.txt");
  EXPECT_EQ(logged[2].level, spdlog::level::warn);
}

TEST_F(Library, ReadsAFileOfExactlyTheLimit) {
  std::string text = "20 1\n";
  // Padded to exactly the limit, which is still accepted. The tests above refuse one byte more.
  text.resize(miccal::MOST_BYTES, ' ');
  store("edge.txt", text);
  EXPECT_EQ(miccal::read_small(lib / "edge.txt"), text);
  // The byte e9 followed by a newline is not valid UTF-8, and such a file is refused rather than
  // converted.
  store("latin1.txt", "20 1 \xe9\n");
  EXPECT_FALSE(miccal::read_small(lib / "latin1.txt"));
  EXPECT_EQ(miccal::read_small(lib).error(), "not a calibration-sized file");
}
