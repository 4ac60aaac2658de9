// A session whose work throws is logged with where it happened, and the remote goes on. The
// fault: a page file larger than the address space the remote may still take, so reading it
// runs out of memory inside the session.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/out_of_memory.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/web/remote_process.hpp"

namespace test_web {
namespace {

using WebSpawn = RemoteTest;

TEST_F(WebSpawn, ASessionThatThrowsIsLoggedWhereItHappenedAndTheRemoteGoesOn) {
  if (test_support::SANITIZED) GTEST_SKIP() << "running out of memory cannot be survived under a sanitizer";
  test_support::TempFolder page{"korvane-web-page"};
  std::ofstream(page.path / "index.html") << "<title>Korvane</title>";
  std::ofstream(page.path / "huge.js").close();
  std::filesystem::resize_file(page.path / "huge.js", 4ull << 30);  // sparse: no disk taken
  ::setenv("KV_WEB_DIR", page.path.c_str(), 1);
  start_web();
  // The file's text is asked for whole and cannot fit in this room; the rest of the remote fits
  // with room to spare, even when each of its threads makes its first heap (64 MiB) only now.
  ASSERT_TRUE(test_support::limit_address_space(web_->pid(), 1ull << 30));

  EXPECT_FALSE(get("/huge.js").has_value()) << "the failed session should close without an answer";
  EXPECT_TRUE(logged("web: a session ended with an exception error=std::bad_alloc: std::bad_alloc"));
  const auto version = get("/version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200u);

  // Each failed read gives its read permit back: more failures than there are permits, and
  // the page is still read.
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(get("/huge.js").has_value()) << i;
  const auto index = get("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200u);
  EXPECT_EQ(index->body, "<title>Korvane</title>");
}

}  // namespace
}  // namespace test_web
