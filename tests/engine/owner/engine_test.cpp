// The whole engine in process on the virtual room: a subscriber sees the devices, the engine
// picks the room, a measurement runs and finds its delay, a capture is stored and the project
// saved, and Shutdown leaves the autosave and the engine settings on disk.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/spawn.hpp"
#include "src/engine/settings/first_run.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/trace/session.hpp"
#include "tests/engine/owner/fixture.hpp"
#include "tests/support/eventually.hpp"

namespace engine::owner {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::send;
namespace d = proto::delta;
namespace c = proto::command;

class EngineTest : public testing::OwnerTest {};

audio::virt::Settings room() {
  audio::virt::Settings s = test_host::quiet();
  s.delay_ms = 5;
  return s;
}

constexpr Target A{1, 1};

// A capture the engine waits for no longer than its limit. Under the thread checker on a busy
// machine one pass of the analysis can outlast it and the capture is dropped; it is then asked
// for again, as the user would press Enter again.
bool snap(Engine& engine, Client& client, Target target) {
  for (int tries = 0; tries < 5; ++tries) {
    send(engine.requests, c::Snap{}, target);
    if (client.wait<d::Run>([](const d::Run& r) { return r.run.pending; }, SNAP_WAIT + 2s)) return true;
  }
  return false;
}

TEST_F(EngineTest, MeasuresStoresSavesAndShutsDown) {
  auto host = test_host::install(room());
  Engine engine = spawn();
  Client client(engine.requests);
  EXPECT_EQ(client.state.run.status, "Stopped");
  EXPECT_FALSE(client.state.run.running);

  // The first device list picks the room: the settings change, then the lists, in that order
  // (unless they came before the subscription).
  auto s = client.state.settings;
  auto inputs = client.state.inputs;
  if (inputs.empty()) {
    auto picked =
        client.wait<d::Settings>([](const d::Settings& x) { return x.settings.device == "Virtual:room"; });
    ASSERT_TRUE(picked);
    s = picked->second.settings;
    auto devices = client.wait<d::Devices>();
    ASSERT_TRUE(devices);
    inputs = devices->second.inputs;
  }
  EXPECT_EQ(s.host, "Virtual");
  EXPECT_EQ(s.device, "Virtual:room");
  EXPECT_EQ(s.device_name, "Virtual Room");
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs.front().first, "Virtual");
  EXPECT_EQ(inputs.back().first, "Brisel");

  s.out_device = "Virtual:room";
  s.out_channels = {0};
  s.ref_channel = 1;
  s.signal = wire::Signal::Pink;
  s.find_on_start = true;
  send(engine.requests, c::SetSettings{s}, Target{1, 2});
  auto ack = client.wait<d::Settings>();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->first, (Target{1, 2}));

  ::testing::internal::CaptureStdout();
  send(engine.requests, c::Start{}, Target{1, 3});
  auto running = client.wait<d::Run>();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->first, (Target{1, 3}));
  EXPECT_TRUE(running->second.run.running);
  EXPECT_EQ(running->second.run.status, "Running");

  // Frames come at the periodic pass's rate; the delay found at the start is applied after
  // it stood for the grace time and reaches the settings (5 ms).
  int frames = 0;
  ASSERT_TRUE(test_support::eventually([&] {
    auto f = engine.frames.recv_until(std::chrono::steady_clock::now() + 100ms);
    if (f && (*f)->transfer) ++frames;
    return frames >= 10;
  }));
  auto delay = client.wait<d::Settings>([](const d::Settings& x) { return x.settings.delay_ms > 4.9f; }, 30s);
  ASSERT_TRUE(delay);
  EXPECT_NEAR(delay->second.settings.delay_ms, 5.0f, 0.05f);
  EXPECT_FALSE(delay->first);

  send(engine.requests, c::Edit{proto::edits::AddSource{"Main"}}, Target{1, 4});
  ASSERT_TRUE(client.wait<d::Edit>());
  ASSERT_TRUE(snap(engine, client, Target{1, 5}));
  send(engine.requests, c::Store{"Main", ""}, Target{1, 6});
  auto added = client.wait<d::TraceAdded>();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->first, (Target{1, 6}));
  EXPECT_EQ(added->second.trace.name, "Main");
  EXPECT_EQ(added->second.trace.id, 1u);
  EXPECT_TRUE(added->second.trace.layers.empty());

  // A capture for a source that does not exist is kept for the next Store; a second capture
  // of a source at one position is numbered; long names are cut.
  ASSERT_TRUE(snap(engine, client, Target{1, 9}));
  send(engine.requests, c::Store{"Nope", ""}, Target{1, 10});
  auto refused = client.wait<d::Notice>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->first, (Target{1, 10}));
  EXPECT_EQ(refused->second.text, "There is no source \"Nope\"");
  send(engine.requests, c::Store{"Main", ""}, Target{1, 11});
  added = client.wait<d::TraceAdded>();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->second.trace.name, "Main 2");
  EXPECT_EQ(added->second.trace.id, 2u);
  ASSERT_TRUE(snap(engine, client, Target{1, 12}));
  send(engine.requests, c::Store{"Main", std::string(200, 'n')}, Target{1, 13});
  added = client.wait<d::TraceAdded>();
  ASSERT_TRUE(added);
  EXPECT_EQ(added->second.trace.name, std::string(120, 'n'));

  send(engine.requests, c::Stop{}, Target{1, 14});
  auto stopped = client.wait<d::Run>([](const d::Run& r) { return !r.run.running; });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->second.run.status, "Stopped");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "run 1\nrun 0\n");

  send(engine.requests, c::SaveAs{"Hall"}, Target{1, 7});
  auto saved = client.wait<d::File>([](const d::File& f) { return f.file.name == "Hall"; });
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->second.file.dirty);
  auto back = trace::Session::try_read(dir / "projects" / "Hall.kvproject");
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->traces.size(), 3u);
  EXPECT_EQ(back->traces[0].name, "Main");
  EXPECT_EQ(back->sources, std::vector<std::string>{"Main"});
  EXPECT_FALSE(back->traces[0].layers.empty());

  send(engine.requests, c::Shutdown{}, Target{1, 8});
  auto stopping = client.wait<d::Stopping>();
  ASSERT_TRUE(stopping);
  EXPECT_EQ(stopping->first, (Target{1, 8}));
  ASSERT_TRUE(test_support::eventually([&] { return client.closed(); }, 7s));
  engine.thread.join();
  EXPECT_FALSE(engine.failed->load());

  auto autosave = trace::Session::try_read(dir / "autosave.kvproject");
  ASSERT_TRUE(autosave) << autosave.error();
  EXPECT_EQ(autosave->name, "Hall");
  EXPECT_EQ(autosave->traces.size(), 3u);
  auto stored = settings::load_kvn<settings::EngineSettings>(dir / "engine.kvn", "engine settings");
  EXPECT_EQ(stored.device, "Virtual:room");
  EXPECT_NEAR(stored.delay_ms, 5.0f, 0.05f);
}

// Accept pressed before the search found anything applies nothing and ends the search: the
// run says it is not finding, so the analyzer must not go on searching (and showing it).
TEST_F(EngineTest, AcceptWithNothingFoundEndsTheSearch) {
  auto host = test_host::install(room());
  Engine engine = spawn();
  Client client(engine.requests);
  if (client.state.settings.device.empty()) {
    ASSERT_TRUE(client.wait<d::Settings>([](const d::Settings& x) { return !x.settings.device.empty(); }));
  }
  auto s = settings::room_settings();
  s.find_on_start = false;
  send(engine.requests, c::SetSettings{s}, A);
  send(engine.requests, c::Start{}, A);
  ASSERT_TRUE(client.wait<d::Run>([](const d::Run& r) { return r.run.running; }));
  // The signal history is not full yet: nothing can have been found.
  send(engine.requests, c::FindDelay{}, A);
  send(engine.requests, c::AcceptFind{}, A);
  ASSERT_TRUE(client.wait<d::Run>([](const d::Run& r) { return !r.run.finding; }));

  // Long enough for the history to fill and a search to find the room's 5 ms.
  std::optional<wire::Snapshot> last;
  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until) {
    auto f = engine.frames.recv_until(std::chrono::steady_clock::now() + 100ms);
    if (!f || !(*f)->transfer) continue;
    last = *(*f)->transfer;
    EXPECT_FALSE(last->found_delay) << "the search went on after Accept";
    if (last->found_delay) break;
  }
  ASSERT_TRUE(last);
  EXPECT_NE(last->status, "Finding delay");
  EXPECT_EQ(last->delay_samples, 0u);
  send(engine.requests, c::Shutdown{}, A);
  ASSERT_TRUE(client.wait<d::Stopping>());
  ASSERT_TRUE(test_support::eventually([&] { return client.closed(); }, 7s));
  engine.thread.join();
}

}  // namespace
}  // namespace engine::owner
