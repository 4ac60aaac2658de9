// Cost of the link's hot path: decoding a full audio datagram, one clock tick through the
// pace and one servo refit over 256 points, and the follower thread's share of one core
// at 1 ms ticks with 2 channels each way against the fake clock end on loopback beside its
// floor, a thread that makes only the system calls of a pass (the wake-up, one receive that
// does not wait, one block sent) on a session socket of its own with the same traffic. The two
// take turns in the same run, and the figure is their ratio. Apart: a thread that only wakes
// every 1 ms.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/thread.hpp"
#include "brasklink/clock_end.hpp"
#include "brasklink/follower.hpp"
#include "brasklink/net.hpp"
#include "brasklink/pace.hpp"
#include "brasklink/wire.hpp"
#include "src/engine/link/capture.hpp"
#include "src/engine/link/peers.hpp"
#include "tests/support/fake_clock_end.hpp"

namespace {

namespace wire = brasklink::wire;

// How long the wake floor is measured, in 1 ms passes.
constexpr int MEASURED_MS = 2000;
// The follower and its pass floor take turns of this many 1 ms passes, this many turns each.
constexpr int WINDOW_MS = 100;
constexpr int WINDOWS = 30;
constexpr const char* FOLLOWER = "brasklink follo";  // as the system keeps the name

void decode_audio(benchmark::State& state) {
  // The largest datagram the sender makes: 2 channels, 170 frames, 1,400 bytes.
  std::vector<std::uint8_t> bytes(wire::AUDIO_HEADER + 2 * 170 * 4);
  wire::write_audio_header(std::span(bytes).first<wire::AUDIO_HEADER>(), {2, 1, 2, 3, 170, 0, 4, {}});
  for (auto _ : state) {
    auto p = wire::decode(bytes);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(decode_audio);

void pace_tick(benchmark::State& state) {
  // 1 ms ticks at 48 kHz; every 8 ms window closes with a servo push.
  brasklink::pace::Pace pace(48000);
  std::uint64_t position = 0;
  std::int64_t now = 1'000'000'000;
  for (auto _ : state) {
    pace.tick(now, position, 48);
    position += 48;
    now += 1'000'000;
  }
  state.counters["servo_points"] = double(pace.servo.count);
}
BENCHMARK(pace_tick);

void servo_push(benchmark::State& state) {
  brasklink::pace::Servo servo;
  std::int64_t x = 0;
  for (int i = 0; i < 256; ++i) servo.push(x += 8'000'000, double(i % 7));
  for (auto _ : state) {
    servo.push(x += 8'000'000, 3.0);
    benchmark::DoNotOptimize(servo.slope);
  }
}
BENCHMARK(servo_push);

// The engine's hooks for one 1 ms pass at 48 kHz with 2 channels each way: one block of pink
// noise rendered and one block captured with the signal sent as its reference, the record
// taken by its consumer every 20 passes.
void hooks_pass(benchmark::State& state) {
  engine::link::LinkShared shared{std::make_shared<engine::generator::SharedParams>(),
                                  std::make_shared<std::atomic<std::uint64_t>>(0b11),
                                  std::make_shared<engine::capture::Shared>(48000 * 11, 48000 * 11),
                                  std::make_shared<std::atomic<bool>>(false)};
  shared.params->params = {1000, 1, -10, engine::generator::Signal::Pink};
  engine::link::LinkHooks hooks({0, std::nullopt, 2, 2, 48000, shared.params->params, shared});
  std::vector<float> out(48 * 2), in(48 * 2, 0.25f);
  std::vector<float> mic, ref;
  mic.reserve(48000 * engine::capture::reserved_seconds),
      ref.reserve(48000 * engine::capture::reserved_seconds);
  std::uint64_t position = 0;
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    hooks.render(position + 240, 48, out);
    hooks.captured(position, in);
    position += 48;
    if (position % (48 * 20) == 0) {
      mic.clear(), ref.clear();
      mic.swap(shared.capture->mic);
      ref.swap(shared.capture->reference);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(hooks_pass);

// The thread named `name`: nanoseconds on a CPU and times it was put on one, from the
// scheduler's statistics.
struct ThreadRuns {
  std::int64_t cpu_ns = -1;
  std::int64_t runs = -1;
};
ThreadRuns thread_runs(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  ThreadRuns found;
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(task + "/comm");
    std::string got;
    if (!std::getline(comm, got) || got != name) continue;
    std::ifstream stat(task + "/schedstat");
    std::int64_t waited = 0;
    stat >> found.cpu_ns >> waited >> found.runs;
  }
  if (dir) closedir(dir);
  return found;
}

std::int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// CPU time and wall time of one thread, summed over its measured windows.
struct Spent {
  double cpu_ns = 0;
  double wall_ns = 0;
  void add(std::int64_t cpu, std::int64_t wall) { cpu_ns += double(cpu), wall_ns += double(wall); }
  double share() const { return wall_ns > 0 ? cpu_ns / wall_ns : 0; }
};

// The share of one core of a thread under the follower's policy that wakes every 1 ms for
// MEASURED_MS passes and does nothing else: what waking by itself costs on this machine.
double wake_floor_share() {
  Spent spent;
  std::jthread t([&] {
    audio::make_realtime();
    const std::int64_t c0 = thread_cpu_ns(), t0 = audio::mono_ns();
    for (std::int64_t i = 1; i <= MEASURED_MS; ++i) audio::sleep_until_ns(t0 + i * 1'000'000);
    spent.add(thread_cpu_ns() - c0, audio::mono_ns() - t0);
  });
  t.join();
  return spent.share();
}

// The fake clock end of both the follower and its pass floor: 48 kHz, 48-frame ticks, 2
// channels each way, each tick followed by one audio datagram.
test_support::ClockEndScript clock_end_script() {
  test_support::ClockEndScript script;
  script.loop_delay = 240;
  return script;
}

// The least a pass costs here, made on a socket claimed from a fake clock end of its own, so
// that a tick and an audio datagram arrive every 1 ms as they do for the follower: after the
// absolute sleep to the next 1 ms, one receive that takes what is queued without waiting, and
// one block of 48 frames of 2 channels sent to the clock end.
class PassFloor {
 public:
  PassFloor() {
    const std::atomic<bool> stop{false};
    auto claimed = brasklink::follower::claim(end_.endpoint(), engine::link::HOLDER, 2, 48000,
                                              brasklink::clock_end::nonce(), stop);
    if (claimed && aoip::sock::connect(claimed->socket, claimed->clock_end)) session_ = std::move(*claimed);
  }
  bool claimed() const { return session_.has_value(); }

  // What the clock end sent while the floor was not measured: a backlog the floor's own
  // passes never see.
  void drain() {
    while (brasklink::net::recv_batch(session_->socket, batch_, brasklink::net::Batch::SIZE, false)
               .value_or(0) == brasklink::net::Batch::SIZE) {
    }
  }

  void pass() {
    ++passes_;
    (void)brasklink::net::recv_batch(session_->socket, batch_, brasklink::net::Batch::SIZE, false);
    wire::write_audio_header(std::span(block_).first<wire::AUDIO_HEADER>(),
                             {2, session_->number, passes_, 48 * std::uint64_t(passes_), 48, 0, 0, {}});
    (void)aoip::sock::send(session_->socket, block_);
  }

 private:
  test_support::FakeClockEnd end_{clock_end_script()};
  std::optional<brasklink::follower::Session> session_;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(wire::AUDIO_HEADER + 48 * 2 * 4, 0x3F);
  brasklink::net::Batch batch_{wire::MAX_DATAGRAM};
  std::uint32_t passes_ = 0;
};

struct Alternated {
  Spent follower;
  Spent floor;
  std::int64_t follower_runs = 0;
};

// The follower's thread and the pass floor measured in turns of WINDOW_MS each, WINDOWS turns
// each, so that the machine's load falls on both alike: the follower's thread from the
// scheduler's statistics while the calling thread sleeps, then the calling thread's own floor
// passes, under the follower's policy. `done` is set at the end.
Alternated alternate(PassFloor& floor, std::atomic<bool>& done) {
  Alternated out;
  audio::make_realtime();
  for (int w = 0; w < WINDOWS; ++w) {
    const ThreadRuns r0 = thread_runs(FOLLOWER);
    const std::int64_t t0 = audio::mono_ns();
    audio::sleep_until_ns(t0 + WINDOW_MS * 1'000'000);
    const std::int64_t t1 = audio::mono_ns();
    const ThreadRuns r1 = thread_runs(FOLLOWER);
    out.follower.add(r1.cpu_ns - r0.cpu_ns, t1 - t0);
    out.follower_runs += r1.runs - r0.runs;

    floor.drain();
    const std::int64_t c0 = thread_cpu_ns(), f0 = audio::mono_ns();
    for (std::int64_t i = 1; i <= WINDOW_MS; ++i) {
      audio::sleep_until_ns(f0 + i * 1'000'000);
      floor.pass();
    }
    out.floor.add(thread_cpu_ns() - c0, audio::mono_ns() - f0);
  }
  done = true;
  return out;
}

void follower_cpu(benchmark::State& state) {
  test_support::FakeClockEnd end(clock_end_script());
  engine::link::LinkShared shared{std::make_shared<engine::generator::SharedParams>(),
                                  std::make_shared<std::atomic<std::uint64_t>>(0b11),
                                  std::make_shared<engine::capture::Shared>(48000 * 11, 48000 * 11),
                                  std::make_shared<std::atomic<bool>>(false)};
  shared.params->params = {1000, 1, -10, engine::generator::Signal::Pink};
  auto claimed = brasklink::follower::claim(end.endpoint(), engine::link::HOLDER, 2, 48000,
                                            brasklink::clock_end::nonce(), *shared.stop);
  if (!claimed) {
    state.SkipWithError(claimed.error().c_str());
    return;
  }
  PassFloor floor;
  if (!floor.claimed()) {
    state.SkipWithError("the pass floor's clock end granted no session");
    return;
  }
  engine::link::LinkHooks hooks({0, std::nullopt, claimed->from, 2, 48000, shared.params->params, shared});
  auto capture = engine::link::Capture::start(std::move(*claimed), std::move(hooks), shared.stop,
                                              std::make_shared<std::atomic<bool>>(true));
  if (!capture) {
    state.SkipWithError(capture.error().c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<float> mic, ref;
  mic.reserve(48000 * engine::capture::reserved_seconds),
      ref.reserve(48000 * engine::capture::reserved_seconds);
  Alternated measured;
  const auto stats0 = end.stats();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::optional<Alternated> result;
    std::jthread measuring([&] { result = alternate(floor, done); });
    // A consumer as the analyzer: takes the record every 20 ms, swapping in the lists it
    // emptied, so the follower writes into memory it has written before.
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mic.clear(), ref.clear();
      std::lock_guard lock(shared.capture->lock);
      mic.swap(shared.capture->mic);
      ref.swap(shared.capture->reference);
    }
    measuring.join();
    measured = *result;
  }
  const auto stats1 = end.stats();
  state.counters["running"] = (*capture)->running();
  state.counters["cpu_share_percent"] = 100.0 * measured.follower.share();
  state.counters["pass_floor_cpu_share_percent"] = 100.0 * measured.floor.share();
  state.counters["floor_ratio"] = measured.follower.share() / measured.floor.share();
  state.counters["runs_per_s"] = double(measured.follower_runs) / measured.follower.wall_ns * 1e9;
  const double blocks = double(stats1.blocks - stats0.blocks);
  state.counters["on_time_percent"] = blocks ? 100.0 * double(stats1.on_time - stats0.on_time) / blocks : 0.0;
}
BENCHMARK(follower_cpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void wake_every_ms(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) share = wake_floor_share();
  state.counters["cpu_share_percent"] = 100.0 * share;
}
BENCHMARK(wake_every_ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
