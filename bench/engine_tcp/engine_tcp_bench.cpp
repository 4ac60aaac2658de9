// Acknowledged commands per second over loopback, as fast as they come and paced at 5,000 a
// second from one client and from 8 at once, the time from writing a command to its
// acknowledged change (p50, p99) and the engine's CPU and context switches per acknowledgement
// meanwhile, also with every core kept busy by a spinning thread, while every client receives
// a running measurement's frames, with or without 8 more clients that only watch; what idle
// clients cost the engine in threads and context switches; and the engine's resident memory
// before and after ten edits carrying 60 MiB names: a real `korvane --engine` on the virtual
// audio host in a network namespace of its own. Beside the command round trip, its floors: the
// same line echoed back by a plain loopback peer, and the same load answered and fanned out by
// one thread, with that thread's CPU per command.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

using engine_bench::Lines;

struct Engine {
  test_support::TempFolder config{"korvane-bench"};
  std::optional<engine::supervisor::Child> child;
  std::atomic<long> frames{0};  // frames lines read by the benchmark's clients
  std::string set_settings;  // a SetSettings line that the engine acknowledges every time
  bool running = false;      // a measurement runs and sends its frames

  Engine() {
    if (auto spawned = engine_bench::spawn_virtual_engine(KORVANE, config)) child.emplace(std::move(*spawned));
  }
  ~Engine() {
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

// `count` clients of `port`, each past its two greeting lines; none when one was not greeted.
std::optional<std::vector<Lines>> greeted_clients(std::uint16_t port, int count) {
  std::vector<Lines> clients;
  for (int i = 0; i < count; ++i) {
    auto client = Lines::connect(port);
    if (!client || !client->line() || !client->line()) return std::nullopt;
    clients.push_back(std::move(*client));
  }
  return clients;
}

// Clients of `port` that only read its lines, counting the frames among them in `frames`,
// until destroyed.
class Watchers {
 public:
  Watchers(std::uint16_t port, int count, std::atomic<long>& frames) {
    auto clients = greeted_clients(port, count);  // greeted: they count from now
    if (!clients) return;
    for (auto& client : *clients) {
      threads_.emplace_back([&frames, client = std::move(client)](std::stop_token stop) mutable {
        while (!stop.stop_requested()) {
          auto l = client.line();
          if (!l) return;
          if (l->starts_with("Frames(")) frames.fetch_add(1);
        }
      });
    }
  }
  bool all(int count) const { return threads_.size() == std::size_t(count); }

 private:
  std::vector<std::jthread> threads_;
};

// The floor under a command's round trip when every client sees every change: one thread that
// answers each line at once, as one hop, with a line as long as the engine's change, which
// reads "Delta(ack:N," with the line's number to the client that wrote it and "Delta(ack:0," to
// every other client. Each client is greeted with two lines, as the engine's Hello and State.
// Its thread's CPU time is the floor under the engine's CPU per command.
class FanOutFloor {
 public:
  explicit FanOutFloor(std::size_t line_length) : length_(line_length) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~FanOutFloor() {
    thread_ = {};  // stopped and joined before the sockets close
    for (const auto& c : clients_) ::close(c.fd);
    if (listener_ >= 0) ::close(listener_);
  }
  FanOutFloor(const FanOutFloor&) = delete;
  FanOutFloor& operator=(const FanOutFloor&) = delete;
  std::uint16_t port() const { return port_; }
  // Stops the floor; the CPU seconds its thread used.
  double finish() {
    thread_ = {};
    return cpu_seconds_;
  }

 private:
  struct Client {
    int fd;
    std::string pending;
    std::uint32_t lines = 0;
  };

  std::string change(std::uint32_t ack) const {
    std::string line = fmt::format("Delta(ack:{},", ack);
    line.resize(std::max(line.size(), length_ - 1), 'x');
    return line + "\n";
  }
  static void send_all(int fd, const std::string& text) {
    for (std::size_t off = 0; off < text.size();) {
      const ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += std::size_t(n);
    }
  }
  void serve(const std::stop_token& stop) {
    const std::string others = change(0);
    // Kept from turn to turn, as a server keeps its buffers.
    std::vector<pollfd> fds;
    std::vector<std::string> out;
    while (!stop.stop_requested()) {
      fds.assign(1, {listener_, POLLIN, 0});
      for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          const int on = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          send_all(fd, "Hello\nState\n");
          clients_.push_back({fd, {}, 0});
        }
      }
      // The answers to every line read in this turn go to each client in one write, as the
      // engine's writer sends what waited while it was behind.
      out.resize(clients_.size());
      for (auto& o : out) o.clear();
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Client& from = clients_[i - 1];
        char buffer[65536];
        const ssize_t n = ::recv(from.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) continue;  // a closed client stays quiet until the floor ends
        from.pending.append(buffer, std::size_t(n));
        for (auto feed = from.pending.find('\n'); feed != std::string::npos; feed = from.pending.find('\n')) {
          from.pending.erase(0, feed + 1);
          for (std::size_t c = 0; c < clients_.size(); ++c)
            out[c] += c == i - 1 ? change(++from.lines) : others;
        }
      }
      for (std::size_t c = 0; c < out.size(); ++c)
        if (!out[c].empty()) send_all(clients_[c].fd, out[c]);
    }
    cpu_seconds_ = test_support::thread_cpu_seconds();
  }

  std::size_t length_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Client> clients_;
  double cpu_seconds_ = 0;  // written by the thread as it ends
  std::jthread thread_;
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
// each waiting for its own acknowledgement; the round trips go to `latencies`, the frames lines
// read meanwhile to `frames`. False when the peer closed the connection.
bool command_and_wait(Lines& client, const std::string& command, int count, Clock::time_point started,
                      std::chrono::nanoseconds gap, std::vector<double>& latencies, std::atomic<long>& frames) {
  for (int sent = 1; sent <= count; ++sent) {
    std::this_thread::sleep_until(started + gap * (sent - 1));
    const auto t0 = Clock::now();
    if (!client.write(command)) return false;
    const std::string ack = fmt::format("Delta(ack:{},", sent);
    for (auto l = client.line();; l = client.line()) {
      if (!l) return false;
      if (l->starts_with(ack)) break;
      if (l->starts_with("Frames(")) frames.fetch_add(1);
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return true;
}

constexpr int ACKED_COMMANDS = 5000;

// ACKED_COMMANDS commands from all `clients` at once, each sending its share at its share of
// `per_s` (as fast as acknowledged when 0); every round trip, none when a peer closed a
// connection.
std::optional<std::vector<double>> command_from_all(std::vector<Lines>& clients, const std::string& command,
                                                    std::int64_t per_s, std::atomic<long>& frames) {
  const auto count = static_cast<std::int64_t>(clients.size());
  const auto gap = per_s > 0 ? std::chrono::nanoseconds(1'000'000'000LL * count / per_s) : std::chrono::nanoseconds(0);
  std::vector<std::vector<double>> latencies(clients.size());
  std::atomic<bool> closed{false};
  const auto started = Clock::now();
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < clients.size(); ++i)
      threads.emplace_back([&, i] {
        // Spread over the gap, so that the clients' commands take turns rather than arrive together.
        const auto offset = started + gap * std::int64_t(i) / count;
        if (!command_and_wait(clients[i], command, int(ACKED_COMMANDS / count), offset, gap, latencies[i], frames))
          closed = true;
      });
  }
  if (closed) return std::nullopt;
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  return all;
}

struct FloorRun {
  std::vector<double> latencies;  // as AckRun's
  double cpu_seconds = 0;         // the floor's thread, greetings included
};

// The same commands from the same clients against the fan-out floor.
std::optional<FloorRun> fan_out_floor(const std::string& command, int clients, int watchers, std::int64_t per_s) {
  std::atomic<long> frames{0};
  std::optional<Watchers> watching;
  // Ended before the watchers: the floor's closing sockets end their reads at once.
  FanOutFloor floor(command.size());
  watching.emplace(floor.port(), watchers, frames);
  auto commanding = greeted_clients(floor.port(), clients);
  if (!floor.port() || !watching->all(watchers) || !commanding) return std::nullopt;
  auto latencies = command_from_all(*commanding, command, per_s, frames);
  if (!latencies) return std::nullopt;
  return FloorRun{std::move(*latencies), floor.finish()};
}

// The commands come from `clients` connections at once, each sending its share of
// ACKED_COMMANDS at its share of the rate, while `watchers` more connections only read; every
// client sees the others' changes and the frames as well. Beside them, the same load's floors.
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
  const std::int64_t per_s = state.range(0);
  const auto clients = int(state.range(2)), watchers = int(state.range(3));
  const Watchers watching(engine::client::PORT, watchers, engine.frames);
  auto commanding = greeted_clients(engine::client::PORT, clients);
  if (!watching.all(watchers) || !commanding) {
    state.SkipWithError("a client was not greeted");
    return;
  }
  for (auto _ : state) {
    const Burner burner(state.range(1) != 0);
    AckRun run;
    run.frames = engine.frames.load();
    run.engine_cpu = test_support::process_cpu_seconds(engine.child->pid());
    run.before = load_of(engine.child->pid());
    const auto started = Clock::now();
    auto latencies = command_from_all(*commanding, engine.set_settings, per_s, engine.frames);
    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    run.engine_cpu = test_support::process_cpu_seconds(engine.child->pid()) - run.engine_cpu;
    run.after = load_of(engine.child->pid());
    run.frames = engine.frames.load() - run.frames;
    if (!latencies) {
      state.SkipWithError("the engine closed the connection");
      return;
    }
    run.latencies = std::move(*latencies);
    const auto& l = run.latencies;
    state.counters["commands_per_s"] = benchmark::Counter(double(l.size()) / run.seconds);
    state.counters["p50_us"] = percentile(l, 0.50);
    state.counters["p99_us"] = percentile(l, 0.99);
    state.counters["engine_cores"] = run.engine_cpu / run.seconds;  // the whole engine: commands and frames
    state.counters["engine_cpu_us_per_ack"] = run.engine_cpu * 1e6 / double(l.size());
    // Every thread of the engine, frames included, over the acknowledgements.
    state.counters["switches_per_ack"] = double(run.after.switches - run.before.switches) / double(l.size());
    state.counters["involuntary_per_ack"] =
        double(run.after.involuntary - run.before.involuntary) / double(l.size());
    state.counters["frames_per_s_all_clients"] = benchmark::Counter(double(run.frames) / run.seconds);
    // The floors, under the same busy cores: one client's line echoed, and this load against
    // one thread that answers and fans out every line as it comes.
    const std::vector<double> echo = echo_round_trips(engine.set_settings);
    state.counters["floor_echo_p50_us"] = percentile(echo, 0.50);
    state.counters["floor_echo_p99_us"] = percentile(echo, 0.99);
    const auto fan_out = fan_out_floor(engine.set_settings, clients, watchers, per_s);
    state.counters["floor_fan_out_p50_us"] = fan_out ? percentile(fan_out->latencies, 0.50) : 0;
    state.counters["floor_fan_out_p99_us"] = fan_out ? percentile(fan_out->latencies, 0.99) : 0;
    state.counters["floor_fan_out_cpu_us_per_command"] =
        fan_out && !fan_out->latencies.empty() ? fan_out->cpu_seconds * 1e6 / double(fan_out->latencies.size()) : 0;
  }
}
BENCHMARK(BM_AcknowledgedCommands)
    ->ArgNames({"per_s", "cores_busy", "clients", "watchers"})
    ->Args({0, 0, 1, 8})  // as fast as they are acknowledged
    ->Args({5000, 0, 1, 8})
    ->Args({5000, 1, 1, 8})
    ->Args({5000, 0, 8, 0})
    ->Args({5000, 1, 8, 0})
    ->Args({5000, 0, 8, 8})
    ->Args({5000, 1, 8, 8})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
