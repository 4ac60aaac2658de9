/*
 * Checks the product record built into the program, the platform names, the search for the
 * configuration folder and the server address. The folder and address tests steer the code through
 * environment variables and compare what it returns after each change, so a value remembered from
 * an earlier call would fail them. The variables belong to the whole process and are not restored
 * afterwards, so each test first sets or clears those its result depends on.
 */
#include "api/client/product.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using api::client::product;

namespace {

struct TempFolder : test_support::TempFolder {
  TempFolder() : test_support::TempFolder("korvane-product") {}
};

}  // namespace

TEST(Product, RecordNamesTheProductAndOneBuildMoment) {
  EXPECT_EQ(product.name, "Korvane");
  EXPECT_EQ(product.id, "korvane");
  EXPECT_EQ(product.server_env, "KORVANE_SERVER_URL");
  EXPECT_EQ(product.config_name, "korvane");
  EXPECT_EQ(product.platform, api::Platform::korvane_linux);

  // The display text is the epoch's moment in local time, year.month.day-hourminute.
  const auto epoch = static_cast<std::time_t>(product.version_epoch);
  // The conversion uses the time zone of the process running the test, so the expected text varies
  // with that zone while the epoch does not.
  std::tm local{};
  ASSERT_NE(::localtime_r(&epoch, &local), nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y.%m.%d-%H%M", &local);
  EXPECT_EQ(product.version_display, text);
  // An epoch left at zero would still agree with its own display text; this lower bound catches
  // it.
  EXPECT_GT(product.version_epoch, 1'700'000'000u);
}

// Every build of one commit carries the same version: the commit's time, not the build's.
TEST(Product, VersionIsTheTimeOfTheLastCommit) {
  // The source folder is a string literal joined into the command, and the single quotes keep a
  // path with blanks in one piece. %ct prints the committer time as seconds since the epoch, the
  // unit of version_epoch.
  std::unique_ptr<FILE, int (*)(FILE*)> git(
      ::popen("git -C '" KORVANE_SOURCE_DIR "' log -1 --format=%ct 2>/dev/null", "r"), ::pclose);
  ASSERT_TRUE(git);
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, git.get()) != nullptr;
  // release() hands the stream over for an explicit close, which yields git's exit status and
  // keeps the deleter from closing it again. A failed git or an empty output skips the test.
  if (::pclose(git.release()) != 0 || !read) GTEST_SKIP() << "the source is no git checkout";
  EXPECT_EQ(product.version_epoch, std::stoull(line));
}

TEST(Platform, NamesInTheServiceOrderReadBack) {
  const std::pair<api::Platform, std::string_view> table[] = {
      {api::Platform::macos, "macos"},
      {api::Platform::windows, "windows"},
      {api::Platform::brasklink_plugin_macos, "brasklink-plugin-macos"},
      {api::Platform::brasklink_plugin_windows, "brasklink-plugin-windows"},
      {api::Platform::korvane_macos, "korvane-macos"},
      {api::Platform::korvane_windows, "korvane-windows"},
      {api::Platform::brisel_macos, "brisel-macos"},
      {api::Platform::brisel_windows, "brisel-windows"},
      {api::Platform::korvane_linux, "korvane-linux"},
  };
  int order = 0;
  for (const auto& [platform, text] : table) {
    // The enumerators' numbers are fixed too, counted from 0 in table order: korvane_linux has to
    // be 8, and one inserted before it would shift it and fail here.
    EXPECT_EQ(static_cast<int>(platform), order++) << text;
    EXPECT_EQ(api::name(platform), text);
    EXPECT_EQ(api::platform_named(text), platform);
  }
  // Lookup is exact: letter case counts, and "linux" alone names no platform although "macos" and
  // "windows" do.
  EXPECT_EQ(api::platform_named("Korvane-macos"), std::nullopt);
  EXPECT_EQ(api::platform_named("linux"), std::nullopt);
}

TEST(ConfigDir, FollowsXdgThenHomeAndCreatesParents) {
  TempFolder tmp;
  ::setenv("XDG_CONFIG_HOME", (tmp.path / "xdg" / "deeper").c_str(), 1);
  ::setenv("HOME", (tmp.path / "home").c_str(), 1);
  auto dir = product.config_dir();
  ASSERT_TRUE(dir);
  // Neither "xdg" nor "deeper" exists beforehand, so the call has to create both parents as well
  // as the product's own folder.
  EXPECT_EQ(*dir, tmp.path / "xdg" / "deeper" / "org.korvane.korvane");
  EXPECT_TRUE(fs::is_directory(*dir));

  // An existing folder comes back unchanged, its content kept.
  std::ofstream(*dir / "engine.kvn") << "kept";
  EXPECT_EQ(product.config_dir(), dir);
  EXPECT_TRUE(fs::exists(*dir / "engine.kvn"));

  // An empty XDG_CONFIG_HOME counts as unset.
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(product.config_dir(), tmp.path / "home" / ".config" / "org.korvane.korvane");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(product.config_dir(), tmp.path / "home" / ".config" / "org.korvane.korvane");
}

TEST(ConfigDir, FileInTheWayGivesNone) {
  TempFolder tmp;
  ::setenv("XDG_CONFIG_HOME", tmp.path.c_str(), 1);
  std::ofstream(tmp.path / "org.korvane.korvane") << "not a folder";
  // The name exists but is a regular file, so the result is empty rather than a path nothing can
  // be stored under.
  EXPECT_EQ(product.config_dir(), std::nullopt);

  // A file in the way of a parent as well.
  ::setenv("XDG_CONFIG_HOME", (tmp.path / "org.korvane.korvane" / "below").c_str(), 1);
  // Here creating the parents fails, since nothing can be made below a regular file; that too
  // comes back as an empty result, not as an exception.
  EXPECT_EQ(product.config_dir(), std::nullopt);
}

TEST(ConfigDir, EmptyHomeFallsBackToTheAccountEntry) {
  ::setenv("HOME", "", 1);
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // An empty HOME counts as unset, and the folder comes from the user's entry in the account
  // database.
  EXPECT_EQ(api::client::home_folder(), fs::path(entry->pw_dir));

  ::setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(api::client::home_folder(), fs::path("/somewhere/else"));
}

TEST(ServerUrl, EnvironmentValueTakenAsItIs) {
  ::unsetenv("KORVANE_SERVER_URL");
  // Read while the variable is unset, this is the value that the rejected rows of the table fall
  // back to.
  const std::string builtin = product.server_url();
  EXPECT_TRUE(builtin.starts_with("https://")) << builtin;
  EXPECT_FALSE(builtin.ends_with("/")) << builtin;

  // A variable that is set but empty gives an empty address, not the built-in one. Blanks and a
  // final slash are kept, and only text that is not valid UTF-8 is replaced by the built-in
  // address.
  const std::pair<const char*, std::string> table[] = {
      {"", ""},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {" http://host/ ", " http://host/ "},
      {"http://h\xC3\xA9t", "http://h\xC3\xA9t"},
      {"http://bad\xFF", builtin},          // not UTF-8
      {"http://bad\xC0\xAF", builtin},      // overlong form
      {"http://bad\xED\xA0\x80", builtin},  // surrogate
  };
  for (const auto& [value, expected] : table) {
    ::setenv("KORVANE_SERVER_URL", value, 1);
    EXPECT_EQ(product.server_url(), expected) << value;
  }
}
