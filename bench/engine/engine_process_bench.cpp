// What a measuring engine costs the machine: a real `korvane --engine` on the virtual room at
// 48 kHz, pink noise out and the room's microphone in, with one client reading every line,
// over 30 s. Shares of one core from the scheduler's statistics of each thread, by thread
// name, beside the whole process. The virtual room's own threads (kv-virtual-in and -out)
// stand in for a sound card's driver: what they cost is the room's, not the engine's.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/engine_lines.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/virtual_engine.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto WARM_UP = 3s;
constexpr auto SPAN = 30s;

using engine_bench::Lines;

// Nanoseconds on a CPU of each thread of `pid`, summed by thread name.
std::map<std::string, std::int64_t> cpu_by_thread(pid_t pid) {
  std::map<std::string, std::int64_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::string name;
    std::int64_t ns = 0;
    std::ifstream comm(task.path() / "comm");
    std::ifstream stat(task.path() / "schedstat");
    if (std::getline(comm, name) && stat >> ns) out[name] += ns;
  }
  return out;
}

void MeasuringWithOneClient(benchmark::State& state) {
  const test_support::TempFolder config("korvane-bench");
  auto child = engine_bench::spawn_virtual_engine(KORVANE, config);
  if (!child) return state.SkipWithError(child.error().c_str());
  auto client = Lines::connect();
  const auto first = engine_bench::first_state(client);
  if (!first) {
    state.SkipWithError("no engine");
  } else {
    auto settings = first->state.settings;
    settings.host = "Virtual";
    settings.device = "Virtual:room";
    settings.out_device = "Virtual:room";
    settings.signal = engine::wire::Signal::Pink;
    settings.sample_rate = 48000;
    const auto set = proto::line(proto::Command{proto::command::SetSettings{std::move(settings)}});
    bool frames = set && client->write(*set) && client->write("Start\n");
    for (auto l = client->line(); frames && !(l && l->starts_with("Frames(")); l = client->line())
      frames = l.has_value();
    if (!frames) state.SkipWithError("no frames of a running measurement");
  }
  std::jthread reader([&](std::stop_token stop) {
    while (!stop.stop_requested() && client && client->line()) {
    }
  });
  for (auto _ : state) {
    if (!client) break;
    engine_bench::wait_until_planned(child->pid());
    std::this_thread::sleep_for(WARM_UP);
    const auto before = cpu_by_thread(child->pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(SPAN);
    const auto after = cpu_by_thread(child->pid());
    const double wall = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    double engine = 0, room = 0;
    for (const auto& [name, ns] : after) {
      const auto was = before.find(name);
      const double share = 100.0 * double(ns - (was == before.end() ? 0 : was->second)) / wall;
      state.counters[name] = share;
      (name.starts_with("kv-virtual") ? room : engine) += share;
    }
    state.counters["engine_percent"] = engine;
    state.counters["virtual_room_percent"] = room;
  }
  reader.request_stop();
  child->kill();
  (void)child->wait();
}
BENCHMARK(MeasuringWithOneClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
