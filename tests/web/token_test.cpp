// The pairing token in a real configuration folder.
#include "src/web/token.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

TEST(PairingToken, MadeOncePrivateAndKept) {
  test_support::TempFolder dir("korvane-web-token");
  const auto first = web::pairing_token(dir.path);
  ASSERT_TRUE(first) << first.error();
  // Each character of this alphabet carries 6 bits, so 128 bits need 22 of them; 21 would hold
  // only 126.
  EXPECT_EQ(first->size(), 22u);  // 128 bits
  EXPECT_EQ(first->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path / "web-token").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(web::pairing_token(dir.path).value(), *first);

  // A second folder shows that the token is not one fixed value.
  test_support::TempFolder other("korvane-web-token");
  EXPECT_NE(web::pairing_token(other.path).value(), *first);
}

TEST(PairingToken, RacingProcessesAgreeOnOne) {
  test_support::TempFolder dir("korvane-web-token");
  std::vector<std::string> seen(8);
  {
    // Leaving this scope joins the threads, so every write to `seen` is over before the checks
    // read it. Each thread writes its own element, which needs no lock.
    std::vector<std::jthread> racers;
    for (auto& s : seen)
      racers.emplace_back([&s, &dir] { s = web::pairing_token(dir.path).value_or("failed"); });
  }
  for (const auto& s : seen) EXPECT_EQ(s, seen.front());
  // Eight failures would also agree with each other, so equality alone proves nothing.
  EXPECT_NE(seen.front(), "failed");
}

TEST(PairingToken, UnusableFolderIsAnError) {
  test_support::TempFolder dir("korvane-web-token");
  std::ofstream(dir.path / "web-token") << "short\n";
  EXPECT_FALSE(web::pairing_token(dir.path));
  EXPECT_FALSE(web::pairing_token(dir.path / "missing"));
  // Opening truncates the file, so this replaces "short"; every character is a permitted one, and
  // only the length is wrong.
  std::ofstream(dir.path / "web-token") << std::string(4096, 'A');
  EXPECT_FALSE(web::pairing_token(dir.path));

  // A folder in the token's place is an error, not an exception out of the read.
  test_support::TempFolder folder("korvane-web-token");
  std::filesystem::create_directory(folder.path / "web-token");
  const auto token = web::pairing_token(folder.path);
  ASSERT_FALSE(token);
  EXPECT_NE(token.error().find("is not a file"), std::string::npos) << token.error();
}

TEST(PairingToken, SharedTokenFileIsMadePrivate) {
  test_support::TempFolder dir("korvane-web-token");
  const auto made = web::pairing_token(dir.path).value();
  const auto file = dir.path / "web-token";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(web::pairing_token(dir.path).value(), made);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Unlike 0777, this mask also covers the set-user-ID, set-group-ID and sticky bits, which must
  // be clear.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
