#include "src/engine/supervisor/supervise.hpp"

#include <poll.h>
#include <string.h>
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
#include "src/engine/supervisor/stop.hpp"
#include "src/engine/supervisor/stop_signals.hpp"
#include "src/logging/logging.hpp"

namespace engine::supervisor {

namespace {

const logging::Module log{"engine::supervisor"};

using namespace std::chrono_literals;

constexpr auto WEB_POLL = 500ms;
// How long a web child gets to end by itself once its input is closed at the supervisor's end.
constexpr auto WEB_STOP_WAIT = 2s;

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

// Logs a stop signal received since the last look; true when there was one.
bool stop_signalled(Control& control) {
  const int number = control.take_stop_signal();
  if (number == 0) return false;
  const char* name = ::sigabbrev_np(number);
  log.info(fmt::format("SIG{}: shutting down the engine, then the page's server", name ? name : "?"));
  return true;
}

// Waits for the engine child's end; a stop signal meanwhile shuts it down through its endpoint.
std::expected<Ended, std::string> wait_engine(Control& control, Child& child) {
  for (;;) {
    pollfd watched[2] = {{child.pidfd(), POLLIN, 0}, {control.wake_fd(), POLLIN, 0}};
    if (::poll(watched, control.wake_fd() >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return child.wait();
    }
    if ((watched[1].revents & POLLIN) && stop_signalled(control)) stop_engine(control);
    if (watched[0].revents & POLLIN) return child.wait();
  }
}

// Sleeps for `delay` unless a stop signal comes first.
void back_off(Control& control, std::chrono::nanoseconds delay) {
  const auto deadline = steady_clock::now() + delay;
  for (auto left = delay; left > 0ns; left = deadline - steady_clock::now()) {
    pollfd wake{control.wake_fd(), POLLIN, 0};
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (::poll(&wake, 1, static_cast<int>(ms)) > 0 && stop_signalled(control)) return;
  }
}

// The supervisor ends: the web child's input is closed, which ends it; one that does not end in
// time is killed.
void stop_web(Child& child) {
  child.close_pipe();
  if (!child.ended_within(WEB_STOP_WAIT)) {
    log.warn("the page's server didn't stop: killing it");
    child.kill();
  }
  (void)child.wait();
  child.reap();
}

// Runs for the supervisor's life: one web child after another. Asked to stop, it ends the
// child and returns.
void web_loop(Control& control, const std::string& exe, const std::stop_token& stop) {
  int b = 1;
  for (;;) {
    const auto start = steady_clock::now();
    std::optional<int> code;
    // Cleared before the start, never after: an engine that ends while this child starts up
    // must still restart it.
    control.new_engine.store(false);
    auto child = spawn(exe, {"--web", "--child"}, Stdio::input_piped);
    if (!child) {
      log.error(fmt::format("the page's server failed to start: {}", child.error()));
    } else {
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
        if (steady_clock::now() - start > WEB_SETTLED) control.web_port_taken.store(false);
        if (control.new_engine.exchange(false)) {
          log.info("the engine restarted: the page's server too");
          child->kill();
        }
        if (!pause(stop, WEB_POLL)) {
          stop_web(*child);
          return;
        }
      }
    }
    const WebDelay next = web_delay(code, steady_clock::now() - start, b);
    b = next.next_b;
    control.web_port_taken.store(next.port_taken);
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

int supervise(Control& control) {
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
  hold(web, [&control, &exe](std::stop_token stop) { web_loop(control, exe, stop); });
  // Reads one engine's output until that engine's end; joined when the next engine starts
  // and when the supervisor returns.
  std::jthread output;

  EngineBackoff backoff;
  for (;;) {
    const auto start = steady_clock::now();
    stop_signalled(control);
    if (control.quit.load()) {
      log.info("quit asked, supervisor exits");
      return 0;
    }
    control.set_state(running_since());
    std::expected<Ended, std::string> ended = std::unexpected(std::string());
    auto child = spawn(exe, {"--engine"}, Stdio::output_piped);
    if (child) {
      control.restart.store(false);
      control.set_engine_pid(static_cast<std::uint32_t>(child->pid()));
      if (control.quit.load()) child->kill();
      const int out = child->take_pipe();
      if (!hold(output, [&control, out] { read_output(control, out); })) ::close(out);
      ended = wait_engine(control, *child);
      control.set_engine_pid(0);
      child->reap();
      control.measuring.store(false);
    } else {
      ended = std::unexpected(child.error());
    }

    if (ended) {
      const Decision decision = decide(ended->code, control.restart.exchange(false), control.quit.load());
      if (decision.after == After::restart_now) {
        log.info("engine restarted on request");
        control.set_state("Engine: restarting");
        control.new_engine.store(true);
        backoff.reset();
        continue;
      }
      if (decision.after == After::end) {
        log.info(fmt::format("{}, supervisor exits", decision.reason));
        return 0;
      }
      control.new_engine.store(true);
    }
    const seconds delay = backoff.before_restart(steady_clock::now() - start);
    if (ended) {
      log.warn(fmt::format("engine exited ({}), respawning in {}", describe(*ended), delay_text(delay)));
    } else {
      log.error(fmt::format("engine failed to start ({}), retrying in {}", ended.error(), delay_text(delay)));
    }
    control.set_state(fmt::format("Engine: stopped unexpectedly, restarting in {} s", delay.count()));
    back_off(control, delay);
    backoff.waited();
  }
}

int supervise() {
  // Static: the signal handler reaches it for the rest of the process's life.
  static Control control;
  listen_for_stop_signals(control);
  return supervise(control);
}

}  // namespace engine::supervisor
