/*
 * Runs the atomic file write with its system calls held in a replaceable table. A test takes the
 * real calls, swaps one for a fake that fails, stops short or keeps a record, and hands the table
 * to write_atomic_with; the public write_atomic is used where real calls will do. The outcome is
 * then judged by the target's content and by the names left in its folder, since a write must
 * either replace the whole file or leave the old one, with no temporary file beside it.
 */
#include "api/client/write_atomic.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/client/file_ops.hpp"
#include "tests/support/temp_folder.hpp"

namespace fs = std::filesystem;
using api::client::write_atomic;
using api::client::detail::FileOps;
using api::client::detail::write_atomic_with;

namespace {

// Comparing the whole set of names, rather than looking for the target alone, is what exposes a
// forgotten temporary file.
struct TempFolder : test_support::TempFolder {
  TempFolder() : test_support::TempFolder("korvane-atomic") {}

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.insert(e.path().filename().string());
    return out;
  }
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::span<const std::byte> bytes(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// System calls that remember the temporary path of every write.
FileOps recording(std::vector<std::string>& temps) {
  FileOps ops = FileOps::system();
  // The real call is copied out first, since the lambda would otherwise end up calling itself. The
  // vector is held by reference and must outlive the table.
  auto open = ops.open;
  ops.open = [&temps, open](const char* path, int flags, mode_t mode) {
    // Only the temporary file is opened with O_CREAT, so the later opening of the folder is not
    // recorded.
    if ((flags & O_CREAT) != 0) temps.emplace_back(path);
    return open(path, flags, mode);
  };
  return ops;
}

// Behaves like a failed system call: the reason in errno and -1 as the result.
int fail_with(int error) {
  errno = error;
  return -1;
}

}  // namespace

TEST(WriteAtomic, TempNameCarriesPidAndCounterThatAdvancesOnFailureToo) {
  TempFolder tmp;
  const fs::path target = tmp.path / "settings.kvn";
  std::vector<std::string> temps;
  FileOps ops = recording(temps);

  ASSERT_TRUE(write_atomic_with(ops, target, bytes("one")));
  ASSERT_EQ(temps.size(), 1u);
  const std::string prefix = target.string() + "." + std::to_string(::getpid()) + ".";
  ASSERT_TRUE(temps[0].starts_with(prefix)) << temps[0];
  ASSERT_TRUE(temps[0].ends_with(".tmp")) << temps[0];
  // The number parsing stops at the dot of ".tmp", which leaves the counter.
  const auto first = std::stoull(temps[0].substr(prefix.size()));

  FileOps failing = recording(temps);
  failing.rename = [](const char*, const char*) { return fail_with(EXDEV); };
  EXPECT_FALSE(write_atomic_with(failing, target, bytes("two")));
  EXPECT_TRUE(write_atomic(target, bytes("three")));  // the public call shares the counter
  ASSERT_TRUE(write_atomic_with(ops, target, bytes("four")));

  // Four writes but three recorded paths, as the public call uses its own table. If the first
  // write had number 5, the failed one took 6, the public one 7 and the last one 8, hence first +
  // 1 and first + 3.
  ASSERT_EQ(temps.size(), 3u);
  EXPECT_EQ(temps[1], prefix + std::to_string(first + 1) + ".tmp");
  EXPECT_EQ(temps[2], prefix + std::to_string(first + 3) + ".tmp");
  EXPECT_EQ(read(target), "four");
  EXPECT_EQ(tmp.names(), std::set<std::string>{"settings.kvn"});
}

TEST(WriteAtomic, FailedStepLeavesOldContentAndNoTempFile) {
  struct Case {
    const char* step;
    void (*break_it)(FileOps&);
    std::error_code expected;
  };
  // A write that accepts nothing sets no errno, so it needs an error of its own; simply trying
  // again might never end.
  const Case cases[] = {
      // A create that fails after making the file must not leave it behind either.
      {"create",
       [](FileOps& o) {
         o.open = [](const char* path, int flags, mode_t mode) {
           ::close(::open(path, flags, mode));
           return fail_with(EACCES);
         };
       },
       {EACCES, std::system_category()}},
      {"write",
       [](FileOps& o) {
         o.write = [](int, const void*, std::size_t) -> ssize_t { return fail_with(ENOSPC); };
       },
       {ENOSPC, std::system_category()}},
      {"write accepting nothing",
       [](FileOps& o) { o.write = [](int, const void*, std::size_t) -> ssize_t { return 0; }; },
       std::make_error_code(std::errc::io_error)},
      {"sync",
       [](FileOps& o) { o.fsync = [](int) { return fail_with(EIO); }; },
       {EIO, std::system_category()}},
      {"rename",
       [](FileOps& o) { o.rename = [](const char*, const char*) { return fail_with(EXDEV); }; },
       {EXDEV, std::system_category()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    TempFolder tmp;
    const fs::path target = tmp.path / "engine.kvn";
    std::ofstream(target) << "old";
    FileOps ops = FileOps::system();
    c.break_it(ops);
    auto result = write_atomic_with(ops, target, bytes("new content"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(tmp.names(), std::set<std::string>{"engine.kvn"});
  }
}

// Odd calls are interrupted and even calls take at most three bytes. The 22-byte text therefore
// needs eight accepted writes, seven of three bytes and one of a single byte, each continuing
// where the last one stopped.
TEST(WriteAtomic, InterruptedAndShortWritesStillWriteEverything) {
  TempFolder tmp;
  const fs::path target = tmp.path / "project.kvproject";
  FileOps ops = FileOps::system();
  int calls = 0;
  ops.write = [&calls](int fd, const void* data, std::size_t size) -> ssize_t {
    if (++calls % 2 == 1) return fail_with(EINTR);
    return ::write(fd, data, std::min<std::size_t>(size, 3));  // a short write
  };
  int syncs = 0;
  ops.fsync = [&syncs](int fd) { return ++syncs == 1 ? fail_with(EINTR) : ::fsync(fd); };

  const std::string text = "a line of some length\n";
  ASSERT_TRUE(write_atomic_with(ops, target, bytes(text)));
  EXPECT_EQ(read(target), text);
}

// The target is already in place when its folder is synced, so a failure there doesn't turn the
// write into an error. The first fsync is the file's and the second the folder's, which is why the
// fake fails on the second.
TEST(WriteAtomic, FolderSyncFailureIsIgnored) {
  TempFolder tmp;
  const fs::path target = tmp.path / "engine.kvn";
  FileOps ops = FileOps::system();
  auto open = ops.open;
  ops.open = [open](const char* path, int flags, mode_t mode) {
    return (flags & O_DIRECTORY) != 0 ? fail_with(ENOENT) : open(path, flags, mode);
  };
  ASSERT_TRUE(write_atomic_with(ops, target, bytes("x")));

  FileOps sync_fails = FileOps::system();
  int syncs = 0;
  sync_fails.fsync = [&syncs](int fd) { return ++syncs == 2 ? fail_with(EIO) : ::fsync(fd); };
  ASSERT_TRUE(write_atomic_with(sync_fails, target, bytes("y")));
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(read(target), "y");

  // A bare file name has no folder to open; the write still succeeds.
  const fs::path here = fs::current_path();
  fs::current_path(tmp.path);
  EXPECT_TRUE(write_atomic("bare.kvn", bytes("z")));
  // The working folder belongs to the whole process and is put back for the tests that follow.
  fs::current_path(here);
  EXPECT_EQ(read(tmp.path / "bare.kvn"), "z");
}

TEST(WriteAtomic, HugeWritesGoInChunksOfAtMostTwoGigabytes) {
  // Three GiB of untouched address space: the fake write never reads it.
  constexpr std::size_t size = std::size_t{3} << 30;
  void* region = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  TempFolder tmp;
  std::vector<std::size_t> chunks;
  FileOps ops = FileOps::system();
  // Claims to have written everything it is offered, so the recorded sizes are the chunks the
  // writer chose: 2147483647 bytes, then the remaining 1073741825.
  ops.write = [&chunks](int, const void*, std::size_t n) -> ssize_t {
    chunks.push_back(n);
    return static_cast<ssize_t>(n);
  };
  EXPECT_TRUE(write_atomic_with(ops, tmp.path / "big", {static_cast<const std::byte*>(region), size}));
  ::munmap(region, size);
  EXPECT_EQ(chunks, (std::vector<std::size_t>{2'147'483'647, size - 2'147'483'647}));
}

TEST(WriteAtomic, EmptyBytesAndReadOnlyTargets) {
  TempFolder tmp;
  const fs::path empty = tmp.path / "empty";
  ASSERT_TRUE(write_atomic(empty, std::string_view{}));
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);

  const fs::path target = tmp.path / "locked.kvn";
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  // Replacing a file by rename needs write permission on the folder, not on the old file, so a
  // read-only target is no obstacle.
  ASSERT_TRUE(write_atomic(target, bytes("new")));
  EXPECT_EQ(read(target), "new");

  // The mask can only be read by setting it, so it is set to zero and put back at once. The new
  // file gets ordinary creation rights instead of the old file's: a mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // The target's folder is not created.
  auto missing = write_atomic(tmp.path / "no-such" / "file", bytes("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(WriteAtomic, ConcurrentWritersNeverMixContent) {
  TempFolder tmp;
  const fs::path target = tmp.path / "shared.kvn";
  std::vector<std::string> texts;
  // Each text is 64 KiB of a single letter, so a file mixed from two writers would equal none of
  // them. All are built before the threads start, which hold references into the vector.
  for (char c : std::string("abcdefgh")) texts.emplace_back(64 * 1024, c);
  std::vector<std::thread> writers;
  for (const auto& text : texts) {
    writers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_atomic(target, bytes(text)));
    });
  }
  for (auto& w : writers) w.join();
  const std::string result = read(target);
  EXPECT_NE(std::find(texts.begin(), texts.end(), result), texts.end());
  EXPECT_EQ(tmp.names(), std::set<std::string>{"shared.kvn"});
}
