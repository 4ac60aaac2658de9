// What the follower costs inside a real engine: `korvane --engine` measuring over the link from
// the fake clock end (48 kHz, 1 ms ticks, 2 channels each way, pink noise out), heard by its
// beacons, with one client reading every line, in a network namespace of its own. The share of
// one core of the engine's "brasklink follower" thread over 30 s from the scheduler's
// statistics, its wake-ups a second, whether it runs under the real-time policy (a user
// namespace may refuse it), and the share of the blocks that reached the clock end in time.
#include <sched.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/engine_lines.hpp"
#include "tests/support/fake_clock_end.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/virtual_engine.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto WARM_UP = 3s;
constexpr auto SPAN = 30s;
constexpr std::uint16_t BEACON_PORT = 27416;
constexpr const char* FOLLOWER = "brasklink follo";  // as the system keeps the name

using engine_bench::Lines;

// The follower thread of `pid`: nanoseconds on a CPU, times put on one, and its scheduling
// policy; none while there is no such thread.
struct Follower {
  std::int64_t cpu_ns = 0;
  std::int64_t runs = 0;
  int policy = 0;
};
std::optional<Follower> follower(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::string name;
    std::ifstream comm(task.path() / "comm");
    if (!std::getline(comm, name) || name != FOLLOWER) continue;
    Follower f;
    std::int64_t waited = 0;
    std::ifstream(task.path() / "schedstat") >> f.cpu_ns >> waited >> f.runs;
    // The policy is the 41st field of stat, counted after the name's closing parenthesis.
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 41 && rest >> field; ++i) {}
    f.policy = std::atoi(field.c_str());
    return f;
  }
  return std::nullopt;
}

void EngineFollowerOverTheLink(benchmark::State& state) {
  const test_support::TempFolder config("korvane-bench");
  auto child = engine_bench::spawn_virtual_engine(KORVANE, config);
  if (!child) return state.SkipWithError(child.error().c_str());
  test_support::ClockEndScript script;
  script.beacon_port = BEACON_PORT;
  script.loop_delay = 240;
  test_support::FakeClockEnd end(script);
  std::string key;
  for (const auto byte : script.id) key += fmt::format("{:02x}", byte);

  auto client = Lines::connect();
  const auto first = engine_bench::first_state(client);
  if (!first) {
    state.SkipWithError("no engine");
  } else {
    // The peer is listed once its beacon has been heard (every 100 ms); until then the engine
    // refuses the device, so the settings are sent again.
    auto settings = first->state.settings;
    settings.host = "Brisel";
    settings.device = key;
    settings.out_device = key;
    settings.out_channels = {0};
    settings.mic_channel = 0;
    settings.ref_internal = true;
    settings.signal = engine::wire::Signal::Pink;
    settings.sample_rate = 48000;
    const auto set = proto::line(proto::Command{proto::command::SetSettings{std::move(settings)}});
    std::this_thread::sleep_for(500ms);
    bool frames = set && client->write(*set) && client->write("Start\n");
    for (auto l = client->line(); frames && !(l && l->starts_with("Frames(")); l = client->line())
      frames = l.has_value();
    if (!frames) state.SkipWithError("no frames of a running measurement");
  }
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested() && client && client->line()) {}
  });
  for (auto _ : state) {
    if (!client) break;
    std::this_thread::sleep_for(WARM_UP);
    const auto before = follower(child->pid());
    const auto blocks0 = end.stats();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(SPAN);
    const auto after = follower(child->pid());
    const auto blocks1 = end.stats();
    const double wall = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    if (!before || !after) {
      state.SkipWithError("no follower thread in the engine");
      break;
    }
    state.counters["follower_cpu_share_percent"] = 100.0 * double(after->cpu_ns - before->cpu_ns) / wall;
    state.counters["runs_per_s"] = double(after->runs - before->runs) / wall * 1e9;
    state.counters["realtime"] = after->policy == SCHED_FIFO;
    const double blocks = double(blocks1.blocks - blocks0.blocks);
    state.counters["on_time_percent"] =
        blocks ? 100.0 * double(blocks1.on_time - blocks0.on_time) / blocks : 0.0;
  }
  reader.request_stop();
  child->kill();
  (void)child->wait();
}
BENCHMARK(EngineFollowerOverTheLink)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
