// Acknowledged commands per second over loopback, as fast as they come and paced at 5,000 a
// second from one client and from 8 at once, the time from writing a command to its
// acknowledged change (p50, p99) and the engine's CPU and context switches per acknowledgement
// meanwhile, also with every core kept busy by a spinning thread, while 8 other clients receive
// a running measurement's frames; what idle clients cost the engine in threads and context
// switches; and the engine's resident memory before and after ten edits carrying 60 MiB names:
// a real `korvane --engine` on the virtual audio host in a network namespace of its own. Beside
// the command round trip, its floor: the same line echoed back by a plain loopback peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/engine/settings/first_run.hpp"
#include "src/engine/supervisor/child.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/engine_lines.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/process_cpu.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/virtual_engine.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int FRAME_CLIENTS = 8;

using engine_bench::Lines;

struct Engine {
  test_support::TempFolder config{"korvane-bench"};
  std::optional<engine::supervisor::Child> child;
  std::vector<std::jthread> readers;
  std::atomic<long> frames{0};
  std::string set_settings;  // a SetSettings line that the engine acknowledges every time
  bool running = false;      // a measurement runs and sends its frames

  Engine() {
    if (auto spawned = engine_bench::spawn_virtual_engine(KORVANE, config)) child.emplace(std::move(*spawned));
  }
  ~Engine() {
    readers.clear();
    if (child && child->kill()) (void)child->wait();
  }
};

Engine& running_engine() {
  static Engine engine;
  static const bool started = [] {
    auto first = Lines::connect();
    if (!first) return false;
    const auto state = engine_bench::first_state(first);
    if (!state) return false;
    auto text = proto::line(proto::Command{proto::command::SetSettings{engine::settings::room_settings()}});
    if (!text) return false;
    engine.set_settings = *text;
    // The room's settings go first: a Start that reaches the engine before it has picked its
    // default input finds none and runs nothing.
    if (!first->write(engine.set_settings) || !first->write("Start\n")) return false;
    // Kept until the run's first frames: closed at once with lines still unread, the connection
    // could be reset before the engine read the Start, and no frames would flow.
    for (auto l = first->line();; l = first->line()) {
      if (!l) return false;
      if (l->starts_with("Frames(")) break;
    }
    for (int i = 0; i < FRAME_CLIENTS; ++i) {
      engine.readers.emplace_back([](std::stop_token stop) {
        auto client = Lines::connect();
        while (client && !stop.stop_requested()) {
          auto l = client->line();
          if (!l) return;
          if (l->starts_with("Frames(")) engine.frames.fetch_add(1);
        }
      });
    }
    // Commands are timed once the first start's FFT planning is over, as on every later start.
    engine_bench::wait_until_planned(engine.child->pid());
    return true;
  }();
  engine.running = started;
  return engine;
}

constexpr int IDLE_CLIENTS = 32;
constexpr auto IDLE_SPAN = 10s;

// Threads of a process and the context switches of all of them, from /proc: voluntary (a
// thread waited) and involuntary (it was preempted).
struct Load {
  long threads = 0;
  long switches = 0;
  long involuntary = 0;
};

Load load_of(pid_t pid) {
  Load load;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::ifstream status(task.path() / "status");
    ++load.threads;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:"))
        load.switches += std::stol(line.substr(24));
      else if (line.starts_with("nonvoluntary_ctxt_switches:"))
        load.involuntary += std::stol(line.substr(27));
  }
  return load;
}

// Threads and context switches a second over IDLE_SPAN.
std::pair<long, double> idle_span(pid_t pid) {
  const Load before = load_of(pid);
  std::this_thread::sleep_for(IDLE_SPAN);
  const Load after = load_of(pid);
  return {after.threads, double(after.switches - before.switches) / std::chrono::duration<double>(IDLE_SPAN).count()};
}

// An engine alone, then with 32 clients that have read their Hello and State and send nothing.
void BM_IdleClients(benchmark::State& state) {
  if (!test_support::private_network()) {
    state.SkipWithError("network namespaces are refused here");
    return;
  }
  Engine engine;
  auto first = Lines::connect();
  if (!engine.child || !first) {
    state.SkipWithError("no engine");
    return;
  }
  first.reset();
  for (auto _ : state) {
    std::this_thread::sleep_for(1s);  // the first client's connection has wound down
    const auto [alone_threads, alone_switches] = idle_span(engine.child->pid());
    std::vector<Lines> clients;
    for (int i = 0; i < IDLE_CLIENTS; ++i) {
      auto client = Lines::connect();
      if (!client || !client->line() || !client->line()) {
        state.SkipWithError("a client got no Hello and State");
        return;
      }
      clients.push_back(std::move(*client));
    }
    const auto [idle_threads, idle_switches] = idle_span(engine.child->pid());
    state.counters["threads_alone"] = double(alone_threads);
    state.counters["switches_per_s_alone"] = alone_switches;
    state.counters["threads_32_idle"] = double(idle_threads);
    state.counters["switches_per_s_32_idle"] = idle_switches;
  }
}
BENCHMARK(BM_IdleClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Resident megabytes of a process, from /proc.
double resident_mb(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

constexpr int HUGE_EDITS = 10;
constexpr std::size_t HUGE_NAME = 60u << 20;

// Ten `Edit(AddSource(...))` lines with a 60 MiB name each, from a second client while the first
// reads every change: what stays of them in the engine once they are answered.
void BM_HugeEditNames(benchmark::State& state) {
  if (!test_support::private_network()) {
    state.SkipWithError("network namespaces are refused here");
    return;
  }
  Engine engine;
  auto watcher = Lines::connect();
  std::optional<Lines> editor;
  // Blocking, so that a 60 MiB line is written whole.
  if (auto c = Lines::connect()) {
    const int fd = c->release();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    editor.emplace(engine::client::Connection(fd));
  }
  if (!engine.child || !watcher || !editor) {
    state.SkipWithError("no engine");
    return;
  }
  for (auto* c : {&*watcher, &*editor}) {
    c->line();
    c->line();
  }
  std::jthread reading([&](std::stop_token stop) {
    while (!stop.stop_requested() && watcher->line()) {
    }
  });
  // Names that differ in their first characters, so that each is still new once cut.
  std::string edit = "Edit(AddSource(\"" + std::string(HUGE_NAME, 'n') + "\"))\n";
  const std::size_t first = edit.find('n');
  for (auto _ : state) {
    std::this_thread::sleep_for(1s);
    const double before = resident_mb(engine.child->pid());
    for (int i = 1; i <= HUGE_EDITS; ++i) {
      edit[first] = char('a' + i);
      if (!editor->write(edit)) {
        state.SkipWithError("an edit could not be written");
        return;
      }
      const std::string ack = fmt::format("Delta(ack:{},", i);
      for (auto l = editor->line(); !l || !l->starts_with(ack); l = editor->line())
        if (!l) {
          state.SkipWithError("the engine closed the connection");
          return;
        }
    }
    std::this_thread::sleep_for(2s);
    const double after = resident_mb(engine.child->pid());
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = after;
    state.counters["rss_growth_mb"] = after - before;
  }
  reading.request_stop();
  engine.child->kill();
}
BENCHMARK(BM_HugeEditNames)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// The floor under a command's round trip: `line` written to a loopback peer that echoes every
// byte back at once, read back as a line by the same client code; microseconds of 2,000 trips.
std::vector<double> echo_round_trips(const std::string& line) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    if (listener >= 0) ::close(listener);
    return {};
  }
  std::jthread echo([listener] {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char buf[65536];
    for (ssize_t n; peer >= 0 && (n = ::read(peer, buf, sizeof buf)) > 0;)
      for (ssize_t off = 0, w; off < n && (w = ::write(peer, buf + off, std::size_t(n - off))) > 0;) off += w;
    if (peer >= 0) ::close(peer);
  });
  std::vector<double> us;
  {
    auto client = Lines::connect(ntohs(at.sin_port));
    for (int i = 0; client && i < 2000; ++i) {
      const auto t0 = Clock::now();
      if (!client->write(line) || !client->line()) break;
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }  // the client's close ends the echo
  ::close(listener);
  return us;
}

// One thread spinning on every core until destroyed: the cores busy, as on a machine that
// builds or renders beside the engine.
class Burner {
 public:
  explicit Burner(bool on) {
    for (unsigned i = 0; on && i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      threads_.emplace_back([](std::stop_token stop) {
        while (!stop.stop_requested()) {
        }
      });
  }

 private:
  std::vector<std::jthread> threads_;
};

// What one stretch of acknowledged commands measured, whatever sent them.
struct AckRun {
  std::vector<double> latencies;  // microseconds from writing a command to its acknowledgement
  double seconds = 0;
  double engine_cpu = 0;
  Load before, after;
  long frames = 0;
};

// Writes `count` commands on `client` at `gap` from `started` (as fast as acknowledged when 0),
// each waiting for its own acknowledgement; the round trips go to `latencies`. False when the
// engine closed the connection.
bool command_and_wait(Lines& client, const std::string& command, int count, Clock::time_point started,
                      std::chrono::nanoseconds gap, std::vector<double>& latencies) {
  for (int sent = 1; sent <= count; ++sent) {
    std::this_thread::sleep_until(started + gap * (sent - 1));
    const auto t0 = Clock::now();
    if (!client.write(command)) return false;
    const std::string ack = fmt::format("Delta(ack:{},", sent);
    for (auto l = client.line();; l = client.line()) {
      if (!l) return false;
      if (l->starts_with(ack)) break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return true;
}

void report(benchmark::State& state, const Engine& engine, AckRun run) {
  const auto& latencies = run.latencies;
  state.counters["commands_per_s"] = benchmark::Counter(double(latencies.size()) / run.seconds);
  state.counters["p50_us"] = percentile(latencies, 0.50);
  state.counters["p99_us"] = percentile(latencies, 0.99);
  state.counters["engine_cores"] = run.engine_cpu / run.seconds;  // the whole engine: commands and frames
  // Every thread of the engine, frames included, over the acknowledgements.
  const double acks = double(latencies.size());
  state.counters["switches_per_ack"] = double(run.after.switches - run.before.switches) / acks;
  state.counters["involuntary_per_ack"] = double(run.after.involuntary - run.before.involuntary) / acks;
  state.counters["frames_per_s_8_clients"] = benchmark::Counter(double(run.frames) / run.seconds);
  const std::vector<double> floor = echo_round_trips(engine.set_settings);
  state.counters["floor_echo_p50_us"] = percentile(floor, 0.50);
  state.counters["floor_echo_p99_us"] = percentile(floor, 0.99);
}

constexpr int ACKED_COMMANDS = 5000;

// The commands come from `clients` connections at once, each sending its share of
// ACKED_COMMANDS at its share of the rate; every client sees the others' changes as well.
void BM_AcknowledgedCommands(benchmark::State& state) {
  if (!test_support::private_network()) {
    state.SkipWithError("network namespaces are refused here");
    return;
  }
  Engine& engine = running_engine();
  if (engine.set_settings.empty() || !engine.running) {
    state.SkipWithError(engine.set_settings.empty() ? "no engine" : "the measurement did not start");
    return;
  }
  const auto clients = int(state.range(2));
  std::vector<Lines> senders;
  for (int i = 0; i < clients; ++i) {
    auto client = Lines::connect();
    if (!client || !client->line() || !client->line()) {
      state.SkipWithError("no engine");
      return;
    }
    senders.push_back(std::move(*client));
  }
  const int each = ACKED_COMMANDS / clients;
  const auto gap = state.range(0) > 0 ? std::chrono::nanoseconds(1'000'000'000LL * clients / state.range(0))
                                      : std::chrono::nanoseconds(0);
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<bool> closed{false};
  for (auto _ : state) {
    const Burner burner(state.range(1) != 0);
    AckRun run;
    run.frames = engine.frames.load();
    run.engine_cpu = test_support::process_cpu_seconds(engine.child->pid());
    run.before = load_of(engine.child->pid());
    const auto started = Clock::now();
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
          // Spread over the gap, so that the clients' commands take turns rather than arrive together.
          const auto offset = started + gap * i / clients;
          if (!command_and_wait(senders[std::size_t(i)], engine.set_settings, each, offset, gap,
                                latencies[std::size_t(i)]))
            closed = true;
        });
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.engine_cpu = test_support::process_cpu_seconds(engine.child->pid()) - run.engine_cpu;
    run.after = load_of(engine.child->pid());
    run.frames = engine.frames.load() - run.frames;
    if (closed) {
      state.SkipWithError("the engine closed the connection");
      return;
    }
    for (auto& l : latencies) run.latencies.insert(run.latencies.end(), l.begin(), l.end());
    report(state, engine, std::move(run));
  }
}
BENCHMARK(BM_AcknowledgedCommands)
    ->ArgNames({"per_s", "cores_busy", "clients"})
    ->Args({0, 0, 1})  // as fast as they are acknowledged
    ->Args({5000, 0, 1})
    ->Args({5000, 1, 1})
    ->Args({5000, 0, 8})
    ->Args({5000, 1, 8})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
