// The projects folder: addresses to paths, the listing, free names and imports, and names
// that find stored files without regard to case.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "src/engine/project/folder.hpp"
#include "tests/engine/project/fixture.hpp"

namespace {

using namespace project_test;
using namespace engine::project;

// Checks how project names and addresses become files, using real files in a fresh configuration
// folder. The fixture only sets the `projects` path, so tests that store files create the folder
// themselves. Lookup, listing, free names and imports are compared with what was stored, and inode
// numbers show whether an import left a stored file in place or put a new one there.
ino_t inode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

using FolderTest = ConfigTest;

TEST_F(FolderTest, AddressesToPaths) {
  struct Case {
    std::string address;
    fs::path path;      // relative to projects, when it passes
    std::string error;  // else the error
  };
  // Only the exact prefix "Recovered/" selects the subfolder, and what follows is checked as a
  // name: "a/b" then breaks the general rule. An address with another prefix is refused whole and
  // quoted as typed, leading blank included.
  const Case cases[] = {
      {"  Live mix  ", "Live mix.kvproject", ""},
      {"Recovered/Autosave 2026-01-05 10.30", "Recovered/Autosave 2026-01-05 10.30.kvproject", ""},
      {"recovered/x", "", "\"recovered/x\" is not a project name"},
      {" Old/x", "", "\" Old/x\" is not a project name"},
      {"Recovered/", "", general},
      {"Recovered/a/b", "", general},
      {"con", "", "\"con\" is a name Windows keeps for itself"},
  };
  for (const Case& c : cases) {
    auto got = path_of(c.address);
    if (c.error.empty()) {
      // Stops before `*got` is read from a failed result.
      ASSERT_TRUE(got) << c.address << ": " << got.error();
      EXPECT_EQ(*got, projects / c.path);
    } else {
      ASSERT_FALSE(got) << c.address;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST_F(FolderTest, WithoutConfigFolder) {
  no_config_folder();
  EXPECT_EQ(path_of("Show").error(), "no config folder");
  // Without a configuration folder the listing is merely empty, while path_of reports an error.
  EXPECT_TRUE(list().empty());
}

// Names compare without regard to case while file names do not: a name finds the stored
// file in whatever case it was stored, so Save As "show" replaces "Show" and Open finds it.
TEST_F(FolderTest, NamesFindStoredFilesInAnyCase) {
  fs::create_directories(projects / "Recovered");
  write_file(projects / "Show.kvproject", "a");
  write_file(projects / "Recovered/\u00c9T\u00c9.kvproject", "b");
  EXPECT_EQ(path_of("show").value(), projects / "Show.kvproject");
  EXPECT_EQ(path_of(" SHOW ").value(), projects / "Show.kvproject");
  EXPECT_EQ(path_of("Recovered/\u00e9t\u00e9").value(), projects / "Recovered/\u00c9T\u00c9.kvproject");
  // Nothing matches "Gig", so the result is the path where a new project would go.
  EXPECT_EQ(path_of("Gig").value(), projects / "Gig.kvproject");
  // An exact match wins over another spelling; among other spellings the first in byte order.
  write_file(projects / "show.kvproject", "c");
  write_file(projects / "SHOW.kvproject", "d");
  EXPECT_EQ(path_of("show").value(), projects / "show.kvproject");
  // No exact match here. "SHOW" comes before "Show" because 'H' (0x48) is less than 'h' (0x68),
  // and before "show" because 'S' (0x53) is less than 's' (0x73).
  EXPECT_EQ(path_of("sHow").value(), projects / "SHOW.kvproject");
  EXPECT_EQ(find_in(projects, "sHoW"), projects / "SHOW.kvproject");
  // Unlike path_of, find_in reports only stored files and makes no path for a new one.
  EXPECT_EQ(find_in(projects, "Gig"), std::nullopt);
}

TEST_F(FolderTest, ListsProjectsInDisplayOrder) {
  fs::create_directories(projects / "Recovered");
  for (const char* name :
       {"c.kvproject", "B2.kvproject", "b.kvproject", "x.KVPROJECT", "notes.txt", ".kvproject",
        "Show.kvproject.812.0.tmp", "Recovered/y.kvproject", "Recovered/A.kvproject"})
    write_file(projects / name, "");
  // A directory with the extension is listed like a file.
  fs::create_directory(projects / "dir.kvproject");
  // The byte 0xff is not valid UTF-8; the listing shows U+FFFD in its place.
  write_file(projects / "bad\xff.kvproject", "");
  // Order ignores case, so "B2" falls between "b" and "bad". The extension must match in lower
  // case and leave a name before it, which rules out "x.KVPROJECT" and ".kvproject".
  EXPECT_EQ(list(),
            (std::vector<std::string>{"b", "B2", "bad\ufffd", "c", "dir", "Recovered/A", "Recovered/y"}));
}

TEST_F(FolderTest, ListIsEmptyWithoutProjectsFolder) { EXPECT_TRUE(list().empty()); }

TEST_F(FolderTest, FreeNames) {
  fs::create_directories(projects);
  const Bytes mine = bytes_of("mine");
  write_file(projects / "Take 1.kvproject", "other");
  write_file(projects / "Take 1 2.kvproject", mine);
  write_file(projects / "Same.kvproject", mine);
  fs::create_directory(projects / "Dir.kvproject");
  const std::string long_base = repeat("L", 64);
  write_file(projects / (long_base + ".kvproject"), "other");
  // Occupies the numbers 2 to 10 for the long name. Each name stays at 64 characters: 62 + 2 for "
  // 2" to " 9", 61 + 3 for " 10".
  for (int i = 2; i <= 10; ++i)
    write_file(projects / (repeat("L", i < 10 ? 62 : 61) + " " + std::to_string(i) + ".kvproject"), "x");

  EXPECT_EQ(free_name(projects, "New", std::nullopt), "New");
  EXPECT_EQ(free_name(projects, "Take 1", std::nullopt), "Take 1 3");
  // "Take 1" holds other bytes, but "Take 1 2" already holds these, so that name is reused instead
  // of going on to 3.
  EXPECT_EQ(free_name(projects, "Take 1", mine), "Take 1 2");
  EXPECT_EQ(free_name(projects, "Same", mine), "Same");
  // With equal bytes the stored spelling is returned; without bytes to compare, "Same" simply
  // blocks "same".
  EXPECT_EQ(free_name(projects, "same", mine), "Same");
  EXPECT_EQ(free_name(projects, "same", std::nullopt), "same 2");
  // A directory blocks the name and cannot count as a file with the same content.
  EXPECT_EQ(free_name(projects, "Dir", mine), "Dir 2");
  EXPECT_EQ(free_name(projects, long_base, std::nullopt), repeat("L", 61) + " 11");
  EXPECT_EQ(free_name(projects / "missing", "X", std::nullopt), "X");
}

TEST_F(FolderTest, ImportStoresTheSameBytesOnce) {
  const fs::path folder = projects / "new" / "deep";
  const Bytes a = bytes_of("project a"), b = bytes_of("project b");
  // The colon is not allowed in a name and becomes a dash; both missing folder levels are created.
  EXPECT_EQ(import_in(folder, "Gig: main", a).value(), "Gig- main");
  const fs::path stored = folder / "Gig- main.kvproject";
  EXPECT_EQ(read_file(stored), a);
  const ino_t first = inode(stored);

  EXPECT_EQ(import_in(folder, "Gig: main", a).value(), "Gig- main");
  EXPECT_EQ(import_in(folder, "GIG- MAIN", a).value(), "Gig- main");
  EXPECT_EQ(inode(stored), first);  // not written again
  // Different bytes under a name that differs only in case: the import keeps its own spelling and
  // takes the next number.
  EXPECT_EQ(import_in(folder, "gig- main", b).value(), "gig- main 2");
  EXPECT_EQ(read_file(folder / "gig- main 2.kvproject"), b);
  // No character of "..." survives as a name. The same bytes are already stored as "gig- main 2",
  // but content is compared only under the name wanted and its numbered forms.
  EXPECT_EQ(import_in(folder, "...", b).value(), "Imported");

  // A file where the folder should be.
  write_file(root / "plain", "");
  // "plain" is a file, so "sub" cannot be created below it, and the system's error text is passed
  // on.
  auto failed = import_in(root / "plain" / "sub", "x", a);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
