// Page files from a real folder: paths, fallbacks, types and cache rules.
#include "src/web/files.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/out_of_memory.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

class PageFiles : public testing::Test {
 protected:
  void SetUp() override {
    write("index.html", "<page>");
    write("a/b.js", "script");
    write("assets/main-vxh1a2b3c.js", "hashed");
    write("main-vxh1a2b3c.js", "not an asset");
    write("Index.HTML", "odd case");
    write(".hidden/x.css", "hidden");
    fs::create_directories(dir.path / "folder.d");
  }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories((dir.path / name).parent_path());
    std::ofstream(dir.path / name) << text;
  }
  web::Reply get(std::string_view target) { return web::file_reply(dir.path, target); }

  test_support::TempFolder dir{"korvane-web-page"};
};

struct FileCase {
  std::string_view target;
  unsigned status;
  std::string_view type;
  std::string_view cache;
  std::string_view body;
};

TEST_F(PageFiles, PathsTypesAndCaching) {
  const std::string_view immutable = "public, max-age=31536000, immutable";
  const FileCase cases[] = {
      {"/", 200, "text/html; charset=utf-8", "no-cache", "<page>"},
      {"///?k=1", 200, "text/html; charset=utf-8", "no-cache", "<page>"},
      {"/assets/main-vxh1a2b3c.js", 200, "application/javascript", immutable, "hashed"},
      {"/main-vxh1a2b3c.js", 200, "application/javascript", "no-cache", "not an asset"},
      {"/a/./b.js", 200, "application/javascript", "no-cache", "script"},
      {"/a//b.js?x=../", 200, "application/javascript", "no-cache", "script"},
      {"/Index.HTML", 200, "application/octet-stream", "no-cache", "odd case"},
      {"/.hidden/x.css", 200, "text/css", "no-cache", "hidden"},
      {"/settings", 200, "text/html; charset=utf-8", "no-cache", "<page>"},  // the page's own path
      {"/folder.d", 404, "", "", ""},                                        // a folder with a dot
      {"/missing.css", 404, "", "", ""},
      {"/a/../index.html", 404, "", "", ""},
      {"/a/../b", 404, "", "", ""},
      {"/./index.html", 404, "", "", ""},
      {"/..", 404, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto reply = get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.content_type, c.type) << c.target;
    EXPECT_EQ(reply.cache_control.value_or(""), c.cache) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
  }
}

TEST_F(PageFiles, NoPageFolderOrNoIndex) {
  const auto none = web::file_reply(std::nullopt, "/index.html");
  EXPECT_EQ(none.status, 404u);
  EXPECT_EQ(none.body, "This build has no web remote");

  fs::remove(dir.path / "index.html");
  EXPECT_EQ(get("/settings").body, "This build has no web remote");
  EXPECT_EQ(get("/settings").status, 404u);
  EXPECT_EQ(get("/a/b.js").status, 200u);
}

// The bytes this process has read so far, from /proc.
std::uint64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.starts_with("rchar:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// The descriptors this process holds open.
std::ptrdiff_t open_descriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

// A page file larger than the memory left fails before any of it is read, and its descriptor
// is closed. Read as it came, its
// text held most of the remote's memory at the moment it failed, and the remote's other threads,
// finding none, could end the process.
TEST_F(PageFiles, AFileLargerThanTheMemoryLeftFailsBeforeAnyOfItIsRead) {
  if (test_support::SANITIZED) GTEST_SKIP() << "running out of memory cannot be survived under a sanitizer";
  std::ofstream(dir.path / "huge.js").close();
  fs::resize_file(dir.path / "huge.js", 4ull << 30);  // sparse: no disk taken
  constexpr std::uint64_t ONE_CHUNK = 64 * 1024;
  // In a child: the cap on its address space would otherwise hold for the rest of the tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!test_support::limit_address_space(::getpid(), 256ull << 20)) ::_exit(2);
    const std::uint64_t before = bytes_read();
    const auto held = open_descriptors();
    try {
      (void)get("/huge.js");
      ::_exit(3);
    } catch (const std::bad_alloc&) {
    }
    if (open_descriptors() != held) ::_exit(4);
    ::_exit(bytes_read() - before < ONE_CHUNK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no cap, 3: the read did not fail, 4: its descriptor stayed open, 1: it read before failing";
}

}  // namespace
