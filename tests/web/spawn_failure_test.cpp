// A session whose work throws is logged with where it happened, and the remote goes on. The
// fault: a page file larger than the address space the remote may still take, so reading it
// runs out of memory inside the session.
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"
#include "tests/web/remote_process.hpp"

namespace test_web {
namespace {

using WebSpawn = RemoteTest;

// A sanitizer's operator new ends the process when memory runs out instead of throwing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// The process's address space in bytes, from /proc.
rlim_t address_space(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

TEST_F(WebSpawn, ASessionThatThrowsIsLoggedWhereItHappenedAndTheRemoteGoesOn) {
  if (SANITIZED) GTEST_SKIP() << "running out of memory cannot be survived under a sanitizer";
  test_support::TempFolder page{"korvane-web-page"};
  std::ofstream(page.path / "index.html") << "<title>Korvane</title>";
  std::ofstream(page.path / "huge.js").close();
  std::filesystem::resize_file(page.path / "huge.js", 4ull << 30);  // sparse: no disk taken
  ::setenv("KV_WEB_DIR", page.path.c_str(), 1);
  start_web();
  // Room for the file's text up to 1 GiB, not for the 2 GiB it grows to next.
  const rlim_t held = address_space(web_->pid());
  ASSERT_GT(held, 0u);
  const rlimit limit{held + (3ull << 29), held + (3ull << 29)};
  ASSERT_EQ(::prlimit(web_->pid(), RLIMIT_AS, &limit, nullptr), 0);

  EXPECT_FALSE(get("/huge.js").has_value()) << "the failed session should close without an answer";
  EXPECT_TRUE(logged("web: a session ended with an exception error=std::bad_alloc: std::bad_alloc"));
  const auto version = get("/version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200u);
}

}  // namespace
}  // namespace test_web
