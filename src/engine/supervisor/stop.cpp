#include "src/engine/supervisor/stop.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/shut_down.hpp"
#include "src/engine/supervisor/shared.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"

namespace engine::supervisor {

namespace {

const logging::Module log{"engine::supervisor"};

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr auto STOP_WAIT = 2s;
constexpr auto STOP_POLL = 20ms;
constexpr auto MEASUREMENT_CONNECT = 1s;

}  // namespace

void one_at_a_time(std::atomic<bool>& busy, std::function<void()> job) {
  if (busy.exchange(true)) return;
  // One thread per flag, held here: a new job joins the finished one before it, and the process
  // joins a job still running when it exits.
  static std::mutex lock;
  static std::map<std::atomic<bool>*, std::jthread> threads;
  std::lock_guard held(lock);
  std::jthread& thread = threads[&busy];
  if (thread.joinable()) thread.join();
  try {
    thread = std::jthread([&busy, job = std::move(job)] {
      job();
      busy.store(false);
    });
  } catch (const std::system_error& e) {
    log.error(fmt::format("cannot start a thread: {}", e.what()));
    busy.store(false);
  }
}

void stop_engine() {
  one_at_a_time(STOPPING_ENGINE, [] { stop_engine_job(); });
}

void stop_measurement() {
  one_at_a_time(STOPPING_MEASUREMENT, [] { stop_measurement_job(); });
}

void stop_engine_job(std::uint16_t port) {
  for (;;) {
    const std::uint32_t pid = ENGINE_PID.load();
    engine::client::shut_down_blocking(port);
    const auto deadline = steady_clock::now() + STOP_WAIT;
    while (pid != 0 && ENGINE_PID.load() == pid && steady_clock::now() < deadline)
      std::this_thread::sleep_for(STOP_POLL);
    if (pid != 0 && ENGINE_PID.load() == pid) {
      if (QUIT.load()) {
        log.warn("the engine didn't stop: killing it");
        if (!kill_engine(pid)) {
          log.error("couldn't kill the engine: the quit is called off");
          QUIT.store(false);
        }
      } else if (RESTART.exchange(false)) {
        log.warn("the engine didn't stop: its restart is dropped");
      }
    }
    const std::uint32_t now = ENGINE_PID.load();
    if (!(now != 0 && now != pid && (QUIT.load() || RESTART.load()))) return;
  }
}

void stop_measurement_job(std::uint16_t port) {
  auto connection = engine::client::connect_loopback(port, MEASUREMENT_CONNECT);
  if (!connection) {
    log.warn("Stop Measurement: no engine answers");
    return;
  }
  const auto text = proto::line(proto::Command{proto::command::Stop{}});
  if (!text || !connection->write_all(*text)) return;
  const auto deadline = steady_clock::now() + STOP_WAIT;
  while (MEASURING.load() && steady_clock::now() < deadline) {
    const auto slice = std::min(deadline, steady_clock::now() + 100ms);
    if (connection->receive_until(slice) == 0) break;
  }
  log.info("Stop Measurement", {{"stopped", !MEASURING.load()}});
}

}  // namespace engine::supervisor
