// Cost of the link's hot path: decoding a full audio datagram, one clock tick through the
// pace and one servo refit over 256 points, and the follower thread's share of one core
// at 1 ms ticks with 2 channels each way against the fake clock end on loopback, measured
// in the same run beside two floors: a thread that only wakes every 1 ms, and one that makes
// only the system calls of a pass (the wake-up, one receive that does not wait, one block
// sent) on a session socket of its own with the same traffic.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <chrono>
#include <fstream>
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

// How long the follower and each floor are measured, in 1 ms passes.
constexpr int MEASURED_MS = 2000;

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

// The share of one core of a thread under the follower's policy that wakes every 1 ms for
// MEASURED_MS passes and then does `pass` (given the pass's number, from 1).
template <class Pass>
double every_ms_share(Pass pass) {
  double share = 0;
  std::jthread t([&] {
    audio::make_realtime();
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const std::int64_t t0 = audio::mono_ns();
    for (std::uint32_t i = 1; i <= MEASURED_MS; ++i) {
      audio::sleep_until_ns(t0 + std::int64_t(i) * 1'000'000);
      pass(i);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    const double cpu = double(c1.tv_sec - c0.tv_sec) * 1e9 + double(c1.tv_nsec - c0.tv_nsec);
    share = cpu / double(audio::mono_ns() - t0);
  });
  t.join();
  return share;
}

// What waking every 1 ms costs by itself on this machine: the floor under the follower's share.
double wake_floor_share() {
  return every_ms_share([](std::uint32_t) {});
}

// The fake clock end of both the follower and its pass floor: 48 kHz, 48-frame ticks, 2
// channels each way, each tick followed by one audio datagram.
test_support::ClockEndScript clock_end_script() {
  test_support::ClockEndScript script;
  script.loop_delay = 240;
  return script;
}

// The least a pass costs here: on a socket claimed from its own fake clock end, so that a tick
// and an audio datagram arrive every 1 ms as they do for the follower, MEASURED_MS passes of the
// absolute sleep to the next 1 ms, one receive that takes what is queued without waiting, and
// one block of 48 frames of 2 channels sent to the clock end, under the follower's policy. The
// share of one core; below 0 when no session could be claimed.
double pass_floor_share() {
  test_support::FakeClockEnd end(clock_end_script());
  const std::atomic<bool> stop{false};
  auto session = brasklink::follower::claim(end.endpoint(), engine::link::HOLDER, 2, 48000,
                                            brasklink::clock_end::nonce(), stop);
  if (!session || !aoip::sock::connect(session->socket, session->clock_end)) return -1;
  std::vector<std::uint8_t> block(wire::AUDIO_HEADER + 48 * 2 * 4, 0x3F);
  brasklink::net::Batch batch(wire::MAX_DATAGRAM);
  return every_ms_share([&](std::uint32_t i) {
    (void)brasklink::net::recv_batch(session->socket, batch, brasklink::net::Batch::SIZE, false);
    wire::write_audio_header(std::span(block).first<wire::AUDIO_HEADER>(),
                             {2, session->number, i, 48 * std::uint64_t(i), 48, 0, 0, {}});
    (void)aoip::sock::send(session->socket, block);
  });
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
  double share = 0, runs_per_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const ThreadRuns r0 = thread_runs("brasklink follo");
    // A consumer as the analyzer: takes the record every 20 ms for 2 s, swapping in the lists
    // it emptied, so the follower writes into memory it has written before.
    for (int i = 0; i < MEASURED_MS / 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mic.clear(), ref.clear();
      std::lock_guard lock(shared.capture->lock);
      mic.swap(shared.capture->mic);
      ref.swap(shared.capture->reference);
    }
    const ThreadRuns r1 = thread_runs("brasklink follo");
    const double wall =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    share = double(r1.cpu_ns - r0.cpu_ns) / wall;
    runs_per_s = double(r1.runs - r0.runs) / wall * 1e9;
  }
  const auto st = end.stats();
  state.counters["running"] = (*capture)->running();
  capture->reset();  // the floors run alone
  state.counters["cpu_share_percent"] = 100.0 * share;
  state.counters["floor_cpu_share_percent"] = 100.0 * wake_floor_share();
  state.counters["pass_floor_cpu_share_percent"] = 100.0 * pass_floor_share();
  state.counters["runs_per_s"] = runs_per_s;
  state.counters["on_time_percent"] = st.blocks ? 100.0 * double(st.on_time) / double(st.blocks) : 0.0;
}
BENCHMARK(follower_cpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void wake_every_ms(benchmark::State& state) {
  double share = 0;
  for (auto _ : state) share = wake_floor_share();
  state.counters["cpu_share_percent"] = 100.0 * share;
}
BENCHMARK(wake_every_ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
