#include "src/engine/supervisor/supervise.hpp"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "src/engine/supervisor/child.hpp"
#include "src/engine/supervisor/output.hpp"
#include "src/engine/supervisor/rules.hpp"
#include "src/engine/supervisor/shared.hpp"
#include "src/logging/logging.hpp"

namespace engine::supervisor {

namespace {

const logging::Module log{"engine::supervisor"};

using namespace std::chrono_literals;

constexpr auto WEB_POLL = 500ms;

std::string delay_text(seconds delay) { return fmt::format("{}s", delay.count()); }

std::string running_since() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return fmt::format("Engine: running since {:02}:{:02}", local.tm_hour, local.tm_min);
}

// Starts `job` on a thread held by `thread` (which first joins the one it held); false when no
// thread could be made.
template <class Job>
bool hold(std::jthread& thread, Job job) {
  try {
    thread = std::jthread(std::move(job));
    return true;
  } catch (const std::system_error& e) {
    log.error(fmt::format("cannot start a thread: {}", e.what()));
    return false;
  }
}

// Waits `delay`; false when the wait ended because a stop was asked.
bool pause(const std::stop_token& stop, std::chrono::nanoseconds delay) {
  std::mutex lock;
  std::condition_variable_any woken;
  std::unique_lock held(lock);
  woken.wait_for(held, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

// Runs for the supervisor's life: one web child after another. Asked to stop, it closes the
// child's input, which ends a child, and returns.
void web_loop(const std::string& exe, const std::stop_token& stop) {
  int b = 1;
  for (;;) {
    const auto start = steady_clock::now();
    std::optional<int> code;
    auto child = spawn(exe, {"--web", "--child"}, Stdio::input_piped);
    if (!child) {
      log.error(fmt::format("the page's server failed to start: {}", child.error()));
    } else {
      NEW_ENGINE.store(false);
      for (;;) {
        auto ended = child->poll();
        if (!ended) {
          log.warn(fmt::format("the page's server: {}", ended.error()));
          break;
        }
        if (*ended) {
          code = (*ended)->code;
          break;
        }
        if (steady_clock::now() - start > WEB_SETTLED) WEB_PORT_TAKEN.store(false);
        if (NEW_ENGINE.exchange(false)) {
          log.info("the engine restarted: the page's server too");
          child->kill();
        }
        if (!pause(stop, WEB_POLL)) return;
      }
    }
    const WebDelay next = web_delay(code, steady_clock::now() - start, b);
    b = next.next_b;
    WEB_PORT_TAKEN.store(next.port_taken);
    if (next.port_taken) {
      log.warn(fmt::format("the page's port is taken: trying again in {}", delay_text(next.delay)));
    } else {
      log.warn(fmt::format("the page's server exited ({}), restarting in {}",
                           code ? fmt::format("Some({})", *code) : std::string("None"),
                           delay_text(next.delay)));
    }
    if (child) child->close_pipe();
    if (!pause(stop, next.delay)) return;
  }
}

}  // namespace

int supervise() {
  // Read once: after an update the link names the replaced file as "(deleted)".
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    log.error(fmt::format("supervisor cannot find its own binary: {}", ec.message()));
    return 1;
  }
  log.info(fmt::format("supervisor started, pid {}", ::getpid()));
  // Declared first so that it is joined last: the engine's output reader goes before it.
  std::jthread web;
  hold(web, [&exe](std::stop_token stop) { web_loop(exe, stop); });
  // Reads one engine's output until that engine's end; joined when the next engine starts
  // and when the supervisor returns.
  std::jthread output;

  EngineBackoff backoff;
  for (;;) {
    const auto start = steady_clock::now();
    if (QUIT.load()) {
      log.info("quit asked, supervisor exits");
      return 0;
    }
    set_state(running_since());
    std::expected<Ended, std::string> ended = std::unexpected(std::string());
    auto child = spawn(exe, {"--engine"}, Stdio::output_piped);
    if (child) {
      RESTART.store(false);
      engine_pid(static_cast<std::uint32_t>(child->pid()));
      if (QUIT.load()) child->kill();
      const int out = child->take_pipe();
      if (!hold(output, [out] { read_output(out); })) ::close(out);
      ended = child->wait();
      engine_pid(0);
      child->reap();
      MEASURING.store(false);
    } else {
      ended = std::unexpected(child.error());
    }

    if (ended) {
      const Decision decision = decide(ended->code, RESTART.exchange(false), QUIT.load());
      if (decision.after == After::restart_now) {
        log.info("engine restarted on request");
        set_state("Engine: restarting");
        NEW_ENGINE.store(true);
        backoff.reset();
        continue;
      }
      if (decision.after == After::end) {
        log.info(fmt::format("{}, supervisor exits", decision.reason));
        return 0;
      }
      NEW_ENGINE.store(true);
    }
    const seconds delay = backoff.before_restart(steady_clock::now() - start);
    if (ended) {
      log.warn(fmt::format("engine exited ({}), respawning in {}", describe(*ended), delay_text(delay)));
    } else {
      log.error(fmt::format("engine failed to start ({}), retrying in {}", ended.error(), delay_text(delay)));
    }
    set_state(fmt::format("Engine: stopped unexpectedly, restarting in {} s", delay.count()));
    std::this_thread::sleep_for(delay);
    backoff.waited();
  }
}

}  // namespace engine::supervisor
