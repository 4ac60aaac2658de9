// Project operations of the engine: opening (newest wins, recovered projects open unnamed and
// unsaved), renaming and deleting, and saves that come back after another project was opened.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "src/engine/owner/spawn.hpp"
#include "src/engine/trace/project_file.hpp"
#include "tests/engine/owner/fixture.hpp"
#include "tests/support/demo_project.hpp"

namespace engine::owner {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::send;
namespace d = proto::delta;
namespace c = proto::command;
namespace fs = std::filesystem;

// Drives a spawned engine through its request queue and checks the deltas that come back to a
// client. Project files are stored on disk first, then start() spawns the engine and attaches the
// client, whose initial state already lists them. Requests carry a Target, and the tests match
// that Target on replies to tell which request caused them. Much of the checking concerns order:
// requests sent back to back, and deltas that must not arrive.
class Projects : public testing::OwnerTest {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    host.emplace(test_host::quiet());
    fs::create_directories(dir / "projects" / "Recovered");
  }
  void TearDown() override {
    // Reverse order of set-up: the engine goes while the host and the configuration folder it was
    // started with still exist.
    engine.reset();
    host.reset();
    ConfigFolderTest::TearDown();
  }
  void store(const fs::path& file, trace::Session s) {
    auto bytes = trace::encode_project(s);
    // A failed assertion leaves only this helper; the calling test carries on without the file.
    ASSERT_TRUE(bytes);
    // The temporary stream closes at the end of the statement, so the file is complete before an
    // engine can look for it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  Client& start() {
    engine.emplace(spawn());
    client.emplace(engine->requests);
    return *client;
  }
  // Returns the text of the notice that answers `cmd`. Without a notice the result is nullopt,
  // which equals no text, so the caller's comparison fails instead of reading an empty optional.
  std::optional<std::string> notice_of(proto::Command cmd, Target t) {
    send(engine->requests, std::move(cmd), t);
    auto n = client->wait<d::Notice>();
    if (!n) return std::nullopt;
    EXPECT_EQ(n->first, t);
    return n->second.text;
  }

  std::optional<test_host::Installed> host;
  std::optional<Engine> engine;
  std::optional<Client> client;
};

// The added source goes last, so `sources.back()` tells which stored file was loaded.
trace::Session with_source(std::string source) {
  trace::Session s = demo::small_session();
  s.sources.push_back(std::move(source));
  return s;
}

TEST_F(Projects, TheNewestOpenWinsAndARecoveredProjectOpensUnnamedAndUnsaved) {
  store(dir / "projects" / "One.kvproject", with_source("One"));
  store(dir / "projects" / "Two.kvproject", with_source("Two"));
  store(dir / "projects" / "Recovered" / "Autosave 1.kvproject", with_source("Kept"));
  start();
  // Recovered projects follow the ordinary ones: "Two" stands before "Recovered/Autosave 1", which
  // plain alphabetical order would reverse.
  EXPECT_EQ(client->state.projects, (std::vector<std::string>{"One", "Two", "Recovered/Autosave 1"}));

  send(engine->requests, c::Open{"One"}, Target{1, 1});
  // Sent without waiting for the first open, so that it overtakes it. The lower-case name finds
  // Two.kvproject, but the loaded file is reported as "two", the spelling asked for.
  send(engine->requests, c::Open{"two"}, Target{1, 2});
  auto loaded = client->wait<d::Loaded>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->second.file, (proto::ProjectFile{"two", false}));
  EXPECT_EQ(loaded->second.project.sources.back(), "Two");
  // The overtaken open of "One" must publish nothing; a passing run waits out the full 300 ms.
  EXPECT_FALSE(client->wait<d::Loaded>({}, 300ms));

  send(engine->requests, c::Open{"Recovered/Autosave 1"}, Target{1, 3});
  loaded = client->wait<d::Loaded>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->second.file, (proto::ProjectFile{"", true}));
  EXPECT_EQ(notice_of(c::Save{}, Target{1, 4}), "Give the project a name first (Save As)");
}

TEST_F(Projects, RenameKeepsProjectsApartButMayChangeLetterCase) {
  store(dir / "projects" / "Hall.kvproject", with_source("H"));
  store(dir / "projects" / "Stage.kvproject", with_source("S"));
  start();
  // "stage" matches the stored "Stage", a different project from "Hall", so the rename is refused.
  EXPECT_EQ(notice_of(c::Rename{"Hall", "stage"}, Target{2, 1}), "There is a project \"stage\" already");

  // The project must be open for the rename below to publish a File delta as well as the list.
  send(engine->requests, c::Open{"Hall"}, Target{2, 2});
  ASSERT_TRUE(client->wait<d::Loaded>());
  send(engine->requests, c::Rename{"Hall", "HALL"}, Target{2, 3});
  // One publication: the project list, then the file.
  auto listed = client->wait<d::Projects>();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->first, (Target{2, 3}));
  EXPECT_EQ(listed->second.names, (std::vector<std::string>{"HALL", "Stage"}));
  auto file = client->wait<d::File>();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->first, (Target{2, 3}));
  EXPECT_EQ(file->second.file.name, "HALL");
  EXPECT_TRUE(fs::exists(dir / "projects" / "HALL.kvproject"));
  // The open project is recognised in any letter case: "hall" means "HALL".
  EXPECT_EQ(notice_of(c::Delete{"hall"}, Target{2, 4}), "The open project can't be deleted");

  send(engine->requests, c::Delete{"Stage"}, Target{2, 5});
  listed = client->wait<d::Projects>();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->second.names, (std::vector<std::string>{"HALL"}));
}

TEST_F(Projects, AnEditAfterSaveAsLeavesTheProjectUnsaved) {
  start();
  send(engine->requests, c::Edit{proto::edits::AddSource{"Main"}}, Target{3, 1});
  send(engine->requests, c::SaveAs{"Show"}, Target{3, 2});
  // None of the three requests waits for an answer, so the save of "Show" can finish after this
  // edit; its completion must not mark the newer content as saved.
  send(engine->requests, c::Edit{proto::edits::AddSource{"Sub"}}, Target{3, 3});
  // The filter passes over File deltas published before the project had its name.
  auto file = client->wait<d::File>([](const d::File& f) { return f.file.name == "Show"; });
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->second.file.dirty);

  // Choosing the position alone does not make the project unsaved.
  send(engine->requests, c::Save{}, Target{3, 4});
  ASSERT_TRUE(client->wait<d::File>([](const d::File& f) { return !f.file.dirty; }));
  send(engine->requests, c::Edit{proto::edits::Position{"Balcony"}}, Target{3, 5});
  ASSERT_TRUE(client->wait<d::Edit>());
  // Once the edit is confirmed, a File delta within 200 ms would mean that the file's state was
  // published again.
  for (const auto& seen : client->drain(200ms)) EXPECT_FALSE(std::holds_alternative<d::File>(seen.delta));
}

}  // namespace
}  // namespace engine::owner
