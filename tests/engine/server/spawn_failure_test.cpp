// A connection whose line reader throws is logged with where it happened, and the engine goes
// on serving. The fault: exporting a project file as large as a project may be, from an engine
// whose capped address space holds the file's bytes but not their Base64 text as well, so the
// reader's work runs out of memory after the read itself succeeded.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/trace/project_file.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/out_of_memory.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class EngineSpawn : public testing::Test {
 protected:
  void SetUp() override {
    if (test_support::SANITIZED) GTEST_SKIP() << "running out of memory cannot be survived under a sanitizer";
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    const fs::path projects = config.path / "org.korvane.korvane" / "projects";
    fs::create_directories(projects);
    std::ofstream(projects / "Huge.kvproject").close();
    fs::resize_file(projects / "Huge.kvproject", engine::trace::max_inflated);  // sparse: no disk taken
    engine.emplace(test_engine::start(config.path, {"--engine"}));
  }
  void TearDown() override {
    if (engine && engine->kill()) test_engine::ended(*engine);
  }

  // The engine's log so far.
  std::string log() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(config.path)) {
      if (!e.path().filename().string().starts_with("korvane-engine.")) continue;
      std::ifstream in(e.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  // A client past its Hello and State.
  std::optional<test_engine::Client> greeted() {
    auto client = test_engine::Client::connect();
    if (!client) return std::nullopt;
    if (!client->line().value_or("").starts_with("Hello(")) return std::nullopt;
    if (!client->line().value_or("").starts_with("State(")) return std::nullopt;
    return client;
  }

  test_support::TempFolder config{"korvane-engine-spawn"};
  std::optional<test_support::OwnedChild> engine;
};

TEST_F(EngineSpawn, ALineReaderThatThrowsIsLoggedWhereItHappenedAndTheEngineGoesOn) {
  auto first = greeted();
  ASSERT_TRUE(first);
  // Room for the file's bytes and half as much again, not for the four thirds its text takes.
  ASSERT_TRUE(test_support::limit_address_space(engine->pid(), engine::trace::max_inflated * 3 / 2));

  ASSERT_TRUE(first->write("Export(\"Huge\")\n"));
  // Reading a gibibyte before running out takes a while on a busy machine: the limit tells a
  // connection that never closes from one that closed.
  constexpr auto limit = 240s;
  const auto asked = std::chrono::steady_clock::now();
  std::optional<std::string> line;
  do line = first->change(limit);
  while (line && !line->starts_with("Exported("));
  EXPECT_FALSE(line) << "the failed connection should close without an answer";
  EXPECT_LT(std::chrono::steady_clock::now() - asked, limit) << "the connection neither answered nor closed";
  const std::string failure =
      "Korvane::engine::server: engine connection's line reader ended with an exception "
      "error=std::bad_alloc: std::bad_alloc";
  EXPECT_TRUE(test_support::eventually([&] { return log().find(failure) != std::string::npos; }, 60s))
      << log();

  EXPECT_TRUE(greeted()) << "a new client should still be greeted with Hello and State";
}

}  // namespace
