// The engine thread's own costs: a publication when nothing changed (after every request and
// every pass), a command through the request queue to its broadcast entry, and the periodic
// pass of a running measurement, which copies the analyser's full snapshot into the frames;
// and the server's frames line for each such pass.
// Goal: the idle pass with a running measurement costs under 1 % of one core at 30 passes a
// second, that is under about 330 µs a pass.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "audio/host.hpp"
#include "audio/virtual/host.hpp"
#include "src/engine/owner/owner.hpp"
#include "src/engine/owner/spawn.hpp"
#include "src/engine/server/frame_lines.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace {

using namespace engine::owner;

// A configuration folder of the benchmark's own and the virtual room as the audio host.
struct World {
  World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-engine-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    audio::virt::Settings room;
    room.speed = 1;
    audio::use_host(std::make_shared<audio::virt::VirtualHost>(room));
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
};

World& world() {
  static World w;
  return w;
}

std::unique_ptr<Owner> make_owner(Requests::Sender requests) {
  auto frames = channel::latest(std::make_shared<const proto::Frames>());
  auto writer = engine::project::Writer::spawn([](engine::project::Ticket, std::optional<std::string>) {});
  return std::make_unique<Owner>(engine::settings::EngineSettings{}, std::move(requests),
                                 std::move(frames.first), std::move(*writer));
}

void PublishUnchanged(benchmark::State& state) {
  world();
  auto queue = channel::queue<Req>();
  auto owner = make_owner(queue.first);
  owner->inputs = lists(false);
  owner->outputs = lists(true);
  auto subscriber = owner->changes.subscribe();
  owner->publish(std::nullopt);
  for (auto _ : state) owner->publish(std::nullopt);
}
BENCHMARK(PublishUnchanged)->Unit(benchmark::kNanosecond);

void CommandToBroadcast(benchmark::State& state) {
  world();
  Engine engine = spawn();
  auto [reply, answer] = channel::oneshot<std::pair<proto::State, Changes::Receiver>>();
  engine.requests.send(req::Subscribe{std::move(reply)});
  auto [initial, changes] = *answer.recv();
  float ms = initial.settings.delay_ms;  // every command changes the delay, so each is answered
  for (auto _ : state) {
    ms = ms == 1 ? 2 : 1;
    engine.requests.send(req::Command{Target{1, 1}, proto::command::SetDelay{ms}});
    for (;;) {
      auto entry = changes.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(5));
      if (!entry) state.SkipWithError("no answer");
      if (!entry || (std::holds_alternative<Change>(*entry) && std::get<Change>(*entry).target)) break;
    }
  }
  engine.requests.send(req::Command{std::nullopt, proto::command::Shutdown{}});
}
BENCHMARK(CommandToBroadcast)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PeriodicPassMeasuring(benchmark::State& state) {
  world();
  auto queue = channel::queue<Req>();
  auto owner = make_owner(queue.first);
  owner->engine_settings.host = "Virtual";
  owner->engine_settings.device = "Virtual:room";
  owner->engine_settings.out_device = "Virtual:room";
  owner->engine_settings.signal = engine::wire::Signal::Pink;
  owner->start();
  // Wait for the measurement's first views, so the copied snapshot is full.
  for (int i = 0; i < 500 && owner->analyzer->snapshot().points.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (owner->analyzer->snapshot().points.empty()) state.SkipWithError("no measurement");
  for (auto _ : state) owner->tick_transfer(Clock::now());
}
BENCHMARK(PeriodicPassMeasuring)->Unit(benchmark::kMicrosecond);

// The server's frames line for each pass of a running measurement, which sends its whole
// snapshot every pass though the views change about once in ten: a snapshot equal to the one
// before reuses its line. Beside it, its floor: encoding every pass's snapshot.
void FramesLinePerPass(benchmark::State& state) {
  world();
  const bool every_pass = state.range(0) == 0;
  auto queue = channel::queue<Req>();
  auto owner = make_owner(queue.first);
  owner->engine_settings.host = "Virtual";
  owner->engine_settings.device = "Virtual:room";
  owner->engine_settings.out_device = "Virtual:room";
  owner->engine_settings.signal = engine::wire::Signal::Pink;
  owner->start();
  for (int i = 0; i < 500 && owner->analyzer->snapshot().points.empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto frames = std::make_shared<const proto::Frames>(proto::Frames{owner->analyzer->snapshot(), std::nullopt});
  if (!frames->transfer || frames->transfer->points.empty()) state.SkipWithError("no measurement");
  engine::server::FrameLineMaker maker;
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (every_pass)
      bytes = proto::line(proto::ToUi(proto::to_ui::Frames{*frames}))->size();
    else
      bytes = maker.line_for(frames)->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["line_bytes"] = double(bytes);
}
BENCHMARK(FramesLinePerPass)->ArgName("reused")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
