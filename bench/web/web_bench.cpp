// The web remote under load: a real engine and web remote in a network namespace of their own,
// 8 browsers (WebSocket clients) on a running measurement. Reports the web process's CPU share
// of one core while the 8 browsers receive the frames, and the round trip of a command from a
// browser through the engine back to that browser (p50, p99) at the remote's own command rate,
// and the memory an idle HTTP connection costs the web remote. Beside the round trip, its floor:
// the same text echoed back by a plain WebSocket peer on loopback.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/supervisor/child.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/web/ports.hpp"
#include "src/web/web.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/process_cpu.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int BROWSERS = 8;

class Browser {
 public:
  static std::unique_ptr<Browser> open(const std::string& token, std::uint16_t port = web::PAGE_PORT) {
    auto b = std::unique_ptr<Browser>(new Browser());
    boost::system::error_code error;
    b->ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
    if (!error) b->ws_.handshake("studio.local", "/ws?k=" + token, error);
    if (error) return nullptr;
    b->ws_.read_message_max(0);
    return b;
  }
  // The next text; answers the heartbeat on the way. None when the connection ended.
  std::optional<std::string> read() {
    for (;;) {
      beast::flat_buffer buffer;
      boost::system::error_code error;
      ws_.read(buffer, error);
      if (error) return std::nullopt;
      std::string text = beast::buffers_to_string(buffer.data());
      if (text != "ping") return text;
      if (!write("pong 0 0 0")) return std::nullopt;
    }
  }
  bool write(const std::string& text) {
    boost::system::error_code error;
    ws_.text(true);
    ws_.write(asio::buffer(text), error);
    return !error;
  }
  void stop() {
    boost::system::error_code error;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, error);
  }

 private:
  Browser() : ws_(io_) {}
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
};

struct Remote {
  std::filesystem::path config;
  std::optional<engine::supervisor::Child> engine;
  std::optional<engine::supervisor::Child> web;
  std::string token;
  std::vector<std::jthread> readers;
  std::vector<std::unique_ptr<Browser>> watching;  // 7 browsers that only watch
  std::unique_ptr<Browser> driver;                 // the 8th, which sends commands
  std::atomic<long> frames{0};                     // taken by the 7 watching browsers
  int commands_sent = 0;  // the engine numbers its acknowledgements by the driver's command lines
  std::string set_settings;  // the engine's own settings: acknowledged every time, changing nothing
  bool ready = false;

  Remote() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-web-XXXXXX").string();
    config = ::mkdtemp(pattern.data());
    ::setenv("KORVANE_AUDIO_HOST", "virtual", 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("HOME", config.c_str(), 1);
    for (auto [slot, role] : {std::pair{&engine, "--engine"}, std::pair{&web, "--web"}}) {
      auto spawned = engine::supervisor::spawn(KORVANE, {role}, engine::supervisor::Stdio::output_piped);
      if (!spawned) return;
      spawned->close_pipe();
      slot->emplace(std::move(*spawned));
      // A browser that comes before the engine listens is turned away with "no engine".
      if (slot == &engine && !engine_listening(20s)) return;
    }
    for (auto until = Clock::now() + 20s; Clock::now() < until && !driver;
         std::this_thread::sleep_for(20ms)) {
      std::ifstream in(config / "org.korvane.korvane" / "web-token");
      std::getline(in, token);
      if (!token.empty()) driver = Browser::open(token);
    }
    if (!driver) return;
    for (int i = 1; i < BROWSERS; ++i) {
      auto b = Browser::open(token);
      if (!b) return;
      watching.push_back(std::move(b));
    }
    for (auto& b : watching) {
      readers.emplace_back([this, browser = b.get()] {
        while (auto text = browser->read()) {
          if (text->starts_with("Frames(")) frames.fetch_add(1);
        }
      });
    }
    driver->read();  // Hello
    const auto state = driver->read();
    if (!state) return;
    auto parsed = proto::parse<proto::ToUi>(*state);
    if (!parsed || !std::holds_alternative<proto::to_ui::State>(*parsed)) return;
    auto text = proto::line(
        proto::Command{proto::command::SetSettings{std::get<proto::to_ui::State>(*parsed).state.settings}});
    if (!text) return;
    text->pop_back();
    set_settings = *text;
    // An engine that has not yet chosen the room's input answers Start with "Pick an input
    // device first": ask again until frames flow. Each Start also keeps the driver, which reads
    // nothing meanwhile, from counting as silent.
    for (int tries = 0; tries < 10 && frames.load() == 0; ++tries) {
      ++commands_sent;
      if (!driver->write("Start")) return;
      for (auto until = Clock::now() + 3s; Clock::now() < until && frames.load() == 0;)
        std::this_thread::sleep_for(20ms);
    }
    ready = frames.load() > 0;
  }

  ~Remote() {
    for (auto& b : watching) b->stop();
    readers.clear();
    for (auto* child : {&web, &engine}) {
      if (*child && (*child)->kill()) (void)(*child)->wait();
    }
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
  }

 private:
  static bool engine_listening(Clock::duration patience) {
    for (auto until = Clock::now() + patience; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      asio::io_context io;
      tcp::socket probe(io);
      boost::system::error_code error;
      probe.connect(tcp::endpoint(asio::ip::address_v4::loopback(), engine::client::PORT), error);
      if (!error) return true;
    }
    return false;
  }
};

Remote* remote() {
  static std::unique_ptr<Remote> r = [] {
    if (!test_support::private_network()) return std::unique_ptr<Remote>();
    return std::make_unique<Remote>();
  }();
  return r && r->ready ? r.get() : nullptr;
}

// One iteration is one second of a running measurement watched by 8 browsers.
void BM_WebCpuEightBrowsers(benchmark::State& state) {
  Remote* r = remote();
  if (!r) {
    state.SkipWithError("no engine and web remote (network namespaces refused?)");
    return;
  }
  // The driver reads too, so that all 8 browsers take the frames.
  std::atomic<bool> stop{false};
  std::jthread driver([r, &stop] {
    while (!stop.load()) {
      if (!r->driver->read()) return;
    }
  });
  std::this_thread::sleep_for(1s);  // past the start of the measurement
  const double cpu0 = test_support::process_cpu_seconds(r->web->pid());
  const long frames0 = r->frames.load();
  const auto t0 = Clock::now();
  for (auto _ : state) std::this_thread::sleep_for(1s);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = test_support::process_cpu_seconds(r->web->pid()) - cpu0;
  state.counters["web_cpu_percent_of_one_core"] = 100.0 * cpu / wall;
  state.counters["frames_per_s_per_browser"] = double(r->frames.load() - frames0) / wall / (BROWSERS - 1);
  stop = true;  // the driver's next frame ends its reading
}
BENCHMARK(BM_WebCpuEightBrowsers)->Iterations(5)->UseRealTime()->Unit(benchmark::kSecond);

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

// The floor under a browser's round trip: `text` sent by the same browser code to a WebSocket
// peer on loopback that echoes each message at once; microseconds of 500 trips.
std::vector<double> echo_round_trips(const std::string& text) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::jthread echo([&acceptor] {
    boost::system::error_code error;
    websocket::stream<tcp::socket> ws(acceptor.accept(error));
    if (!error) ws.accept(error);
    ws.read_message_max(0);
    for (beast::flat_buffer buffer; !error; buffer.clear()) {
      ws.read(buffer, error);
      ws.text(true);
      if (!error) ws.write(buffer.data(), error);
    }
  });
  std::vector<double> us;
  if (auto b = Browser::open("", acceptor.local_endpoint().port())) {
    for (int i = 0; i < 500; ++i) {
      const auto t0 = Clock::now();
      if (!b->write(text) || !b->read()) break;
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    b->stop();
  }
  return us;
}

// A command from the driver to the engine and its acknowledgement back, while 7 other browsers
// take the frames.
void BM_WebRoundTrip(benchmark::State& state) {
  Remote* r = remote();
  if (!r) {
    state.SkipWithError("no engine and web remote (network namespaces refused?)");
    return;
  }
  // The remote takes a browser's commands at its bucket's rate and no faster: spaced that far
  // apart, every repetition stays within it and measures a round trip, not the throttle.
  const auto spacing = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / web::Web{}.browser_rate));
  static Clock::time_point next = Clock::now();
  std::vector<double> latencies;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_until(next);
    state.ResumeTiming();
    const auto t0 = Clock::now();
    next = t0 + spacing;
    r->driver->write(r->set_settings);
    const std::string ack = fmt::format("Delta(ack:{},", ++r->commands_sent);
    for (;;) {
      auto text = r->driver->read();
      if (!text) {
        state.SkipWithError("the web remote closed the connection");
        return;
      }
      if (text->starts_with(ack)) break;
    }
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  const std::vector<double> floor = echo_round_trips(r->set_settings);
  state.counters["floor_echo_p50_us"] = percentile(floor, 0.50);
  state.counters["floor_echo_p99_us"] = percentile(floor, 0.99);
}
BENCHMARK(BM_WebRoundTrip)->Iterations(150)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Resident memory of the process in KiB.
double resident_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  }
  return 0;
}

// What an idle HTTP connection costs the web remote: 1000 connections from 32 addresses, each
// having sent the first byte of a request head, measured well within the head's 5 s.
void BM_WebIdleConnectionMemory(benchmark::State& state) {
  Remote* r = remote();
  if (!r) {
    state.SkipWithError("no engine and web remote (network namespaces refused?)");
    return;
  }
  constexpr int CONNECTIONS = 1000;
  constexpr int PER_ADDRESS = 32;
  for (auto _ : state) {
    const double before = resident_kib(r->web->pid());
    asio::io_context io;
    std::vector<tcp::socket> idle;
    for (int i = 0; i < CONNECTIONS; ++i) {
      tcp::socket& s = idle.emplace_back(io, tcp::v4());
      const auto from = asio::ip::make_address_v4(fmt::format("127.0.{}.{}", 1 + i / PER_ADDRESS, 1 + i % PER_ADDRESS));
      boost::system::error_code error;
      s.bind(tcp::endpoint(from, 0), error);
      if (!error) s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), web::PAGE_PORT), error);
      if (!error) s.write_some(asio::buffer("G", 1), error);
      if (error) {
        state.SkipWithError("an idle connection failed");
        return;
      }
    }
    std::this_thread::sleep_for(1s);  // every connection accepted and its first byte read
    state.counters["kib_per_idle_connection"] = (resident_kib(r->web->pid()) - before) / CONNECTIONS;
  }
}
BENCHMARK(BM_WebIdleConnectionMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
