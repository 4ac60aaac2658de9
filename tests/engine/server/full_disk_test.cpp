// The engine on a disk that fills up and frees again: a real `korvane --engine` whose
// configuration folder is a small memory file system of the test's own.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src/engine/trace/session.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/small_disk.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::private_network()) GTEST_SKIP() << "namespaces are refused here";
    disk.emplace(folder(), 1u << 20);
    if (!disk->mounted()) GTEST_SKIP() << "no memory file system can be mounted here";
    // The log lives off the small disk, so that it tells what happened while the disk was full.
    fs::create_directories(config.path / "logs");
    fs::create_directory_symlink(config.path / "logs", folder() / "logs");
    engine.emplace(test_engine::start(config.path, {"--engine"}));
  }
  void TearDown() override {
    if (engine && engine->kill()) test_engine::ended(*engine);
    disk.reset();
  }

  fs::path folder() const { return config.path / "org.korvane.korvane"; }
  std::string log() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(config.path / "logs")) all += read_all(e.path());
    return all;
  }

  test_support::TempFolder config{"korvane-full-disk"};
  std::optional<test_support::SmallDisk> disk;
  std::optional<test_support::OwnedChild> engine;
};

// An edit and a settings change accepted while the disk is full reach the autosave and
// engine.kvn once space returns; each failure is logged once, however often it is tried.
TEST_F(FullDisk, FailedWritesAreTriedAgainUntilTheySucceed) {
  auto client = test_engine::Client::connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->line().value_or("").starts_with("Hello("));
  ASSERT_TRUE(client->line().value_or("").starts_with("State("));

  disk->fill();
  ASSERT_TRUE(client->write("Edit(AddSource(\"Stage left\"))\nSetDelay(12.5)\n"));
  const fs::path autosave = folder() / "autosave.kvproject";
  const fs::path settings = folder() / "engine.kvn";
  ASSERT_TRUE(test_support::eventually([&] {
    const std::string l = log();
    return l.find("not written: " + autosave.string()) != std::string::npos &&
           l.find(settings.string() + " not saved: ") != std::string::npos;
  })) << log();
  std::this_thread::sleep_for(3s);  // several passes, each trying again

  disk->free();
  EXPECT_TRUE(test_support::eventually(
      [&] {
        auto session = engine::trace::Session::try_read(autosave);
        return session && !session->sources.empty() && session->sources.front() == "Stage left";
      },
      10s))
      << "the autosave lacks the edit";
  EXPECT_TRUE(test_support::eventually(
      [&] { return read_all(settings).find("delay_ms: 12.5") != std::string::npos; }, 10s))
      << read_all(settings);

  const std::string l = log();
  EXPECT_EQ(count(l, "not written: " + autosave.string()), 1u) << l;
  EXPECT_EQ(count(l, settings.string() + " not saved: "), 1u) << l;
}

}  // namespace
