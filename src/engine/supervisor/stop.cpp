/*
 * Carries out stop requests on background threads, one job per slot, so the caller never waits for
 * the engine. The engine job asks for a shutdown and then watches the published pid to learn
 * whether that child ended. The measurement job sends a stop command and watches the measuring
 * flag, which the output reader clears.
 */
#include "src/engine/supervisor/stop.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/shut_down.hpp"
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

void one_at_a_time(JobSlot& slot, std::function<void()> job) {
  // The exchange tests and claims the slot in one step, so two simultaneous requests cannot both
  // start a job.
  if (slot.busy.exchange(true)) return;
  std::lock_guard held(slot.lock);
  // The old job clears busy as its last step, so this join waits only for its thread to finish
  // returning.
  if (slot.thread.joinable()) slot.thread.join();
  try {
    slot.thread = std::jthread([&busy = slot.busy, job = std::move(job)] {
      job();
      busy.store(false);
    });
  } catch (const std::system_error& e) {
    log.error(fmt::format("cannot start a thread: {}", e.what()));
    // Without this release the slot would drop every later request.
    slot.busy.store(false);
  }
}

void stop_engine(Control& control) {
  one_at_a_time(control.stopping_engine, [&control] { stop_engine_job(control); });
}

void stop_measurement(Control& control) {
  one_at_a_time(control.stopping_measurement, [&control] { stop_measurement_job(control); });
}

void stop_engine_job(Control& control, std::uint16_t port) {
  for (;;) {
    const std::uint32_t pid = control.engine_pid();
    engine::client::shut_down_blocking(port);
    const auto deadline = steady_clock::now() + STOP_WAIT;
    // The loop ends early once the pid is 0 or belongs to a successor, since either means the old
    // child has ended.
    while (pid != 0 && control.engine_pid() == pid && steady_clock::now() < deadline)
      std::this_thread::sleep_for(STOP_POLL);
    if (pid != 0 && control.engine_pid() == pid) {
      if (control.quit.load()) {
        log.warn("the engine didn't stop: killing it");
        if (!control.kill_engine(pid)) {
          log.error("couldn't kill the engine: the quit is called off");
          control.quit.store(false);
        }
      } else if (control.restart.exchange(false)) {
        log.warn("the engine didn't stop: its restart is dropped");
      }
    }
    const std::uint32_t now = control.engine_pid();
    // Another engine appeared while this job held the slot, so a request aimed at it was dropped;
    // going round again serves it.
    if (!(now != 0 && now != pid && (control.quit.load() || control.restart.load()))) return;
  }
}

void stop_measurement_job(Control& control, std::uint16_t port) {
  auto connection = engine::client::connect_loopback(port, MEASUREMENT_CONNECT);
  if (!connection) {
    log.warn("Stop Measurement: no engine answers");
    return;
  }
  const auto text = proto::line(proto::Command{proto::command::Stop{}});
  const auto deadline = steady_clock::now() + STOP_WAIT;
  if (!text || !connection->write_all(*text, deadline)) return;
  while (control.measuring.load() && steady_clock::now() < deadline) {
    // Slices of at most 100 ms let the flag be checked again well before the deadline.
    const auto slice = std::min(deadline, steady_clock::now() + 100ms);
    if (connection->receive_until(slice) == 0) break;
  }
  log.info("Stop Measurement", {{"stopped", !control.measuring.load()}});
}

}  // namespace engine::supervisor
