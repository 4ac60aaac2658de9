#include "src/proto/mtime.hpp"
#include "tests/support/temp_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempFolder : test_support::TempFolder {
  TempFolder() : test_support::TempFolder("korvane-mtime") {}
};

void set_mtime(const fs::path& p, std::int64_t seconds, long nanos = 0) {
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A copy of the helper program under `path` with the given modification time.
void place_helper(const fs::path& path, std::int64_t mtime) {
  fs::copy_file(MTIME_HELPER, path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all);
  set_mtime(path, mtime);
}

}  // namespace

TEST(MtimeOf, WholeSecondsOrZero) {
  TempFolder tmp;
  const fs::path file = tmp.path / "file";
  std::ofstream(file) << "x";

  set_mtime(file, 1'765'584'000, 999'999'999);  // fractions are dropped
  EXPECT_EQ(proto::mtime_of(file), 1'765'584'000u);

  // Links are followed to the file they name.
  const fs::path link = tmp.path / "link";
  fs::create_symlink(file, link);
  set_mtime(link, 1'000'000'000);
  EXPECT_EQ(proto::mtime_of(link), 1'765'584'000u);

  set_mtime(file, -5);  // before 1970
  EXPECT_EQ(proto::mtime_of(file), 0u);
  EXPECT_EQ(proto::mtime_of(tmp.path / "missing"), 0u);
  fs::remove(file);
  EXPECT_EQ(proto::mtime_of(link), 0u);  // dangling
}

TEST(ExeMtime, StaysTheStartTimeWhenTheFileIsTouchedOrReplaced) {
  TempFolder tmp;
  const fs::path exe = tmp.path / "engine";
  place_helper(exe, 1'700'000'000);

  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  pid_t pid = 0;
  std::string exe_path = exe.string();
  char* argv[] = {exe_path.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&pid, exe_path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  FILE* in = ::fdopen(from_child[0], "r");

  auto next_line = [&] {
    char buf[128] = {};
    return std::fgets(buf, sizeof buf, in) != nullptr ? std::string(buf) : std::string();
  };
  auto ask = [&] {
    EXPECT_EQ(::write(to_child[1], "\n", 1), 1);
    return next_line();
  };

  EXPECT_EQ(next_line(), "1700000000\n");

  // Touched in place: the file's time moves, the taken value does not.
  set_mtime(exe, 1'800'000'000);
  EXPECT_EQ(ask(), "1700000000 1800000000\n");

  // Replaced by a newer build, as an update does.
  const fs::path next = tmp.path / "engine.new";
  place_helper(next, 1'900'000'000);
  fs::rename(next, exe);
  EXPECT_EQ(proto::mtime_of(exe), 1'900'000'000u);
  EXPECT_TRUE(ask().starts_with("1700000000 "));

  ::close(to_child[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::fclose(in);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
