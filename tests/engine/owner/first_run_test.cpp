// A first run on the virtual room as `make run` starts it: with the starting settings in the
// configuration folder, Start alone gives a live measurement of the room.
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "src/engine/owner/spawn.hpp"
#include "src/engine/settings/first_run.hpp"
#include "tests/engine/owner/fixture.hpp"
#include "tests/support/eventually.hpp"

namespace engine::owner {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::send;
namespace d = proto::delta;
namespace c = proto::command;

class FirstRun : public testing::OwnerTest {};

TEST_F(FirstRun, StartMeasuresTheRoomAtOnce) {
  audio::virt::Settings room;  // the room a newcomer gets, noise and filter included
  room.speed = test_support::paced(20);
  auto host = test_host::install(room);
  ASSERT_EQ(settings::write_first_run(dir), settings::FirstRun::Written);
  Engine engine = spawn();
  Client client(engine.requests);
  EXPECT_EQ(client.state.settings, settings::room_settings());

  send(engine.requests, c::Start{}, Target{1, 1});
  auto running = client.wait<d::Run>();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->second.run.status, "Running");
  EXPECT_FALSE(running->second.run.warning);

  // The delay found on start reaches the settings: the room's 5 ms.
  auto delay = client.wait<d::Settings>([](const d::Settings& x) { return x.settings.delay_ms > 4.9f; }, 30s);
  ASSERT_TRUE(delay);
  EXPECT_NEAR(delay->second.settings.delay_ms, float(room.delay_ms), 0.05f);

  // Most of the curve is confident, where a silent output gives noise at coherence near 0.
  std::size_t confident = 0, points = 0;
  ASSERT_TRUE(test_support::eventually([&] {
    auto f = engine.frames.recv_until(std::chrono::steady_clock::now() + 100ms);
    if (!f || !(*f)->transfer || (*f)->transfer->delay_samples == 0) return false;
    points = (*f)->transfer->points.size();
    confident = std::ranges::count_if((*f)->transfer->points, [](const auto& p) { return p.coherence >= 0.9f; });
    return confident * 10 >= points * 9;
  })) << confident << " of " << points << " points with coherence 0.9 or more";
}

}  // namespace
}  // namespace engine::owner
