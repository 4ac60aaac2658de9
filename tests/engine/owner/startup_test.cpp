// What the engine opens and adopts at start: the last run's autosave with its name and unsaved
// flag, and a calibration chosen by path, copied into the library.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "src/engine/owner/spawn.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/trace/project_file.hpp"
#include "tests/engine/owner/fixture.hpp"
#include "tests/support/demo_project.hpp"
#include "tests/support/eventually.hpp"

namespace engine::owner {
namespace {

using testing::Client;
namespace d = proto::delta;
namespace c = proto::command;

using Startup = testing::OwnerTest;

// Prepares a configuration folder as an earlier run would leave it, spawns an engine on it and
// checks the state its first client receives. It then shuts the engine down and reads the settings
// file back, to see that the adopted calibration was stored too. Everything on disk must be in
// place before spawn().
TEST_F(Startup, TheAutosaveReopensWithItsNameAndAChosenCalibrationJoinsTheLibrary) {
  auto host = test_host::install();
  auto session = demo::small_session();
  session.name = "Hall";
  session.dirty = true;
  auto bytes = trace::encode_project(session);
  ASSERT_TRUE(bytes);
  std::filesystem::create_directories(dir / "projects");
  std::ofstream(dir / "autosave.kvproject", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  test_support::write_file(root / "ECM8000.txt", "20 1.5\n1000 0\n20000 -2\n");
  settings::EngineSettings s;
  s.mic_cal_path = (root / "ECM8000.txt").string();
  // This file is never created, so there is nothing to copy and the setting keeps its full path,
  // as checked below.
  s.spl_input.mic_cal_path = (root / "absent.txt").string();
  settings::save_kvn(dir / "engine.kvn", s);

  Engine engine = spawn();
  Client client(engine.requests);
  EXPECT_EQ(client.state.file, (proto::ProjectFile{"Hall", true}));
  EXPECT_EQ(client.state.project.sources, session.sources);
  EXPECT_EQ(client.state.project.traces.size(), 2u);
  EXPECT_EQ(client.state.project.position, "FOH");
  EXPECT_EQ(client.state.settings.cycles, 8.0f);  // the project's setup
  EXPECT_EQ(client.state.mic_cals, std::vector<std::string>{"ECM8000.txt"});
  // After adoption the setting holds the library's file name instead of the path chosen.
  EXPECT_EQ(client.state.settings.mic_cal_path, "ECM8000.txt");
  EXPECT_EQ(client.state.settings.spl_input.mic_cal_path, (root / "absent.txt").string());

  engine.requests.send(req::Command{std::nullopt, c::Shutdown{}});
  auto stopping = client.wait<d::Stopping>();
  ASSERT_TRUE(stopping);
  // The shutdown was sent without a Target, so the answer carries none.
  EXPECT_FALSE(stopping->first);
  // Joining first ensures that the engine's thread has finished before its settings file is read.
  engine.thread.join();
  auto saved = settings::load_kvn<settings::EngineSettings>(dir / "engine.kvn", "engine settings");
  EXPECT_EQ(saved.mic_cal_path, "ECM8000.txt");
}

}  // namespace
}  // namespace engine::owner
