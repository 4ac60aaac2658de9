// Lost and returning inputs on the virtual room: a measurement waits for its device and starts
// again when it is back and a client is connected; without a client the run stays stopped.
// The SPL view's meter fills the frames.
#include <chrono>

#include <gtest/gtest.h>

#include "src/engine/owner/spawn.hpp"
#include "tests/engine/owner/fixture.hpp"
#include "tests/support/eventually.hpp"

namespace engine::owner {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::send;
namespace d = proto::delta;
namespace c = proto::command;

class Devices : public testing::OwnerTest {
 protected:
  bool logged(std::string_view text) {
    for (auto& e : events()) messages_.push_back(std::move(e.message));
    return std::find(messages_.begin(), messages_.end(), text) != messages_.end();
  }

 private:
  std::vector<std::string> messages_;
};

// Whether the measurement has its input open.
bool measuring(Engine& engine) {
  return test_support::eventually([&] {
    auto f = engine.frames.recv_until(std::chrono::steady_clock::now() + 100ms);
    return f && (*f)->transfer && (*f)->transfer->sample_rate != 0;
  });
}

bool without_room(const d::Devices& l) {
  for (const auto& [label, devices] : l.inputs)
    for (const auto& dev : devices)
      if (dev.id == "Virtual:room") return false;
  return true;
}

bool is_lost(const d::Run& r) { return r.run.lost && r.run.warning && !r.run.running; }

TEST_F(Devices, AMeasurementWaitsForItsInputAndStartsAgainOnlyForAClient) {
  auto host = test_host::install();
  Engine engine = spawn();
  std::optional<Client> client(std::in_place, engine.requests);
  if (client->state.settings.device.empty()) {
    ASSERT_TRUE(client->wait<d::Settings>([](const d::Settings& s) { return !s.settings.device.empty(); }));
  }
  send(engine.requests, c::Start{});
  ASSERT_TRUE(client->wait<d::Run>([](const d::Run& r) { return r.run.running; }));
  ASSERT_TRUE(measuring(engine));

  host->remove_device("room");
  auto lost = client->wait<d::Run>(is_lost);
  ASSERT_TRUE(lost);
  // Whichever noticed first names it: the device list or the analyser's own stream.
  EXPECT_FALSE(lost->second.run.status.empty());
  EXPECT_FALSE(lost->second.run.status == "Running");
  ASSERT_TRUE(client->wait<d::Devices>(without_room));

  host->add_device(audio::virt::room_device(host->settings()));
  auto back = client->wait<d::Run>([](const d::Run& r) { return r.run.running; });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->second.run.status, "Running");
  EXPECT_FALSE(back->second.run.lost);
  ASSERT_TRUE(measuring(engine));

  host->remove_device("room");
  ASSERT_TRUE(client->wait<d::Run>(is_lost));
  ASSERT_TRUE(client->wait<d::Devices>(without_room));
  client.reset();
  host->add_device(audio::virt::room_device(host->settings()));
  ASSERT_TRUE(test_support::eventually(
      [&] { return logged("the device is back, no UI connected: the run stays stopped"); }));
  Client later(engine.requests);
  EXPECT_EQ(later.state.run.status, "Stopped");
  EXPECT_FALSE(later.state.run.running || later.state.run.lost || later.state.run.warning);
}

TEST_F(Devices, TheSplViewRunsTheMeterOnTheTransferInput) {
  auto host = test_host::install();
  Engine engine = spawn();
  Client client(engine.requests);
  auto s = client.state.settings;
  if (s.device.empty()) {
    auto picked = client.wait<d::Settings>([](const d::Settings& x) { return !x.settings.device.empty(); });
    ASSERT_TRUE(picked);
    s = picked->second.settings;
  }
  s.view = settings::View::Spl;
  send(engine.requests, c::SetSettings{s}, Target{2, 1});
  // The first meter start copies the transfer input into the SPL input.
  auto filled =
      client.wait<d::Settings>([](const d::Settings& x) { return !x.settings.spl_input.device.empty(); });
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->second.settings.spl_input.device, "Virtual:room");
  int meter_frames = 0;
  ASSERT_TRUE(test_support::eventually([&] {
    auto f = engine.frames.recv_until(std::chrono::steady_clock::now() + 100ms);
    if (f && (*f)->meter && !(*f)->transfer) ++meter_frames;
    return meter_frames >= 5;
  }));
  // Start does nothing in this view; Stop leaves the meter running.
  send(engine.requests, c::Start{}, Target{2, 2});
  send(engine.requests, c::Stop{}, Target{2, 3});
  for (const auto& seen : client.drain(200ms)) EXPECT_FALSE(std::holds_alternative<d::Run>(seen.delta));
  auto f = engine.frames.recv_until(std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(f);
  EXPECT_TRUE((*f)->meter);
}

}  // namespace
}  // namespace engine::owner
