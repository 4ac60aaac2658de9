/*
 * Keeps one engine connection going while its task runs. The first render makes the request queue
 * and the frames channel, parks their ends in a hook and spawns the task, which takes them over.
 * The task makes a first attempt, starting an engine if nothing answers, and then loops. Without a
 * greeting it drains the queue, tries to connect and waits; with one it runs a session to its end
 * and chooses the next link state from how that ended. Blocking connects run on the pool, while
 * the flags for wanting, starting and backing off are locals of the loop.
 */
#include "src/ui/link/lifecycle.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "src/logging/logging.hpp"
#include "src/ui/link/reader.hpp"
#include "src/ui/link/session.hpp"
#include "vdom/async.hpp"
#include "vdom/executor.hpp"
#include "vdom/runtime.hpp"

namespace ui::link {

namespace {

using namespace std::chrono_literals;

const logging::Module log{"ui::link"};

constexpr auto FIRST_RETRY = 50ms;
constexpr auto FIRST_LIMIT = 5s;
// The wait doubles from here: 0.5, 1, 2, 2 s while attempts fail, and 0.5, 1, 2, 4, 5 s while
// connections end early.
constexpr vdom::Duration BACKOFF_FIRST = 500ms;
constexpr vdom::Duration BACKOFF_FAILED_LIMIT = 2s;
constexpr vdom::Duration BACKOFF_SHORT_LIMIT = 5s;
constexpr vdom::Duration LONG_CONNECTION = 1s;
// An engine just started or just lost gets this long before another is started.
constexpr vdom::Duration START_SPACING = 15s;

vdom::TimePoint now() { return vdom::Executor::current().clock().now(); }

// A carried Stop that gives way is done.
void replace_carried(std::optional<Pending>& carried, std::optional<Pending> next) {
  if (carried)
    if (auto* stop = std::get_if<req::Stop>(&*carried)) stop->fire({});
  carried = std::move(next);
}

// An exception comes back as NotGreeted with answered false, the same as finding no engine, so the
// callers keep retrying and may start one.
vdom::Task<Connected> connect_on_pool(std::uint16_t port) {
  try {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto job = [port] { return connect(port); };
    auto task = vdom::blocking(std::move(job));
    co_return co_await std::move(task);
  } catch (...) { co_return std::unexpected(NotGreeted{false}); }
}

const char* ending_text(const SessionResult& r) {
  // Null stands for a session that ended in an error; the caller then logs that error's message.
  if (!r) return nullptr;
  switch (*r) {
    case Ended::closed:
      return "engine connection closed";
    case Ended::stopped:
      return "the engine was stopped from here";
    case Ended::engine_stopping:
      return "the engine was stopped elsewhere";
    case Ended::restart:
      return "restarting the engine";
  }
  return nullptr;
}

// What the first render keeps for the connection task.
struct Hooks {
  // Optional because the ends are emplaced inside the hook and later moved out into the task.
  std::optional<FramesSender> frames_tx;
  std::shared_ptr<FramesReceiver> frames_rx;
  std::optional<RequestReceiver> queue;
  bool started = false;
  bool filled = false;  // this window's queue is the one in the process-wide slot
};

// How the first connection went: its Greeted, and when an engine was started for it.
struct First {
  std::optional<Greeted> greeted;
  std::optional<vdom::TimePoint> started;
};

// The first connection, on the pool so that the window renders meanwhile: an engine that
// answers, or one started here and retried every 50 ms for up to 5 s.
vdom::Task<First> connect_first(const Engine& mirror, const FramesSender& frames,
                                const LinkOptions& options) {
  auto task = connect_on_pool(options.port);
  auto attempt = co_await std::move(task);
  if (attempt) co_return First{std::move(*attempt), std::nullopt};
  // Something already answered on the port, so no engine is started; link goes on retrying with no
  // start time recorded.
  if (attempt.error().answered) co_return First{};
  options.start_engine();
  const auto start = now();
  mirror.away(frames, link_state::Connecting{}, true);
  // The limit is checked before each wait, so a round begun at 4.9 s still sleeps and finishes its
  // attempt.
  while (now() - start < FIRST_LIMIT) {
    co_await vdom::sleep(FIRST_RETRY);
    auto retry = connect_on_pool(options.port);
    attempt = co_await std::move(retry);
    if (attempt) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start);
      log.info("engine started and connected", {{"ms", ms.count()}});
      co_return First{std::move(*attempt), start};
    }
    if (attempt.error().answered) break;
  }
  log.warn("the engine did not answer within 5 s; going on connecting");
  co_return First{std::nullopt, start};
}

}  // namespace

vdom::Task<void> link(Engine mirror, FramesSender frames, RequestReceiver queue, LinkOptions options) {
  auto opening = connect_first(mirror, frames, options);
  First first = co_await std::move(opening);
  // A Stop or Restart taken while disconnected, held for the next connection.
  std::optional<Pending> carried;
  std::optional<vdom::TimePoint> last_start = first.started;
  bool wanted = true;
  bool resume_on_connect = false;
  bool starting = first.started.has_value();
  vdom::Duration backoff = BACKOFF_FIRST;
  bool first_connection = first.greeted.has_value();
  std::optional<Greeted> greeted = std::move(first.greeted);

  for (;;) {
    if (!greeted) {
      bool dropped = false;
      // The last of Start, Stop and Restart decides: a Stop followed by a Start leaves wanted true
      // and nothing carried, and the Stop is fired as it gives way.
      while (auto item = queue.try_recv()) {
        if (std::holds_alternative<req::Command>(*item)) {
          dropped = true;
        } else if (std::holds_alternative<req::Start>(*item)) {
          wanted = true;
          // Without a last start, the next unanswered attempt starts an engine at once instead of
          // waiting out the spacing.
          last_start.reset();
          replace_carried(carried, std::nullopt);
        } else if (auto* stop = std::get_if<req::Stop>(&*item)) {
          wanted = false;
          resume_on_connect = false;
          replace_carried(carried, Pending{std::move(*stop)});
        } else if (std::holds_alternative<req::Restart>(*item)) {
          wanted = true;
          last_start.reset();
          replace_carried(carried, Pending{req::Restart{}});
        }
      }
      // Whoever queued a command took it as sent: it never will be.
      if (dropped) mirror.not_connected();
      auto task = connect_on_pool(options.port);
      auto attempt = co_await std::move(task);
      if (attempt) {
        greeted = std::move(*attempt);
      } else {
        // After a Stop the loop still tries to connect, so an engine started elsewhere is picked
        // up, but none is started from here.
        if (!attempt.error().answered && wanted && (!last_start || now() - *last_start > START_SPACING)) {
          last_start = now();
          starting = true;
          options.start_engine();
        }
        mirror.away(frames, wanted ? Link{link_state::Connecting{}} : Link{link_state::Stopped{}}, starting);
        co_await vdom::sleep(backoff);
        backoff = std::min(2 * backoff, BACKOFF_FAILED_LIMIT);
        continue;
      }
    }

    // The engine had been stopped elsewhere, which cleared wanted. One is back now, so losing it
    // may again lead to a start from here.
    if (resume_on_connect) {
      wanted = true;
      resume_on_connect = false;
    }
    starting = false;
    const auto connected_at = now();
    // Emptying carried hands the request to this connection only; a later one does not see it
    // again.
    std::optional<Pending> slot = std::exchange(carried, std::nullopt);
    SessionResult result;
    if (auto* ready = std::get_if<greeted::Ready>(&*greeted)) {
      auto task = session(std::move(*ready), mirror, frames, queue, slot, first_connection);
      result = co_await std::move(task);
    } else {
      auto& other = std::get<greeted::OtherProtocol>(*greeted);
      auto rd = reader(other.stream, std::move(other.leftover));
      auto task = incompatible(std::move(rd), other.stream, mirror, frames, queue, slot,
                               std::move(other.detail), other.engine_newer);
      result = co_await std::move(task);
    }
    greeted.reset();
    first_connection = false;
    // A Stop still in the slot has no connection left to serve it, so it is fired as done.
    if (slot)
      if (auto* stop = std::get_if<req::Stop>(&*slot)) stop->fire({});

    if (const char* text = ending_text(result))
      log.info(text);
    else
      log.info(fmt::format("engine connection lost: {}", result.error().message()));

    Link next = link_state::Connecting{};
    if (result && *result == Ended::stopped) {
      wanted = false;
      next = link_state::Stopped{};
    } else if (result && *result == Ended::engine_stopping) {
      wanted = false;
      resume_on_connect = true;
      next = link_state::Stopped{};
    } else if (result && *result == Ended::restart) {
      wanted = true;
      // A restart expects the old engine to go: with no last start and no wait below, the first
      // unanswered attempt starts the new one.
      last_start.reset();
      starting = true;
    } else {
      // Counting the loss as a start gives the engine 15 s to come back by itself; until then the
      // loop only reconnects.
      last_start = now();
    }
    mirror.away(frames, std::move(next), starting);

    // The cast drops fractions: 999 ms counts as 0 and backs off, 1000 ms counts as 1 and resets
    // the back-off.
    const bool lasted = std::chrono::duration_cast<std::chrono::seconds>(now() - connected_at).count() > 0;
    if (lasted || (result && *result == Ended::restart)) {
      backoff = BACKOFF_FIRST;
    } else {
      co_await vdom::sleep(backoff);
      backoff = std::min(2 * backoff, BACKOFF_SHORT_LIMIT);
    }
  }
}

Engine use_engine(LinkOptions options) {
  auto& hooks = vdom::use_hook<std::shared_ptr<Hooks>>([&] {
    auto h = std::make_shared<Hooks>();
    auto [tx, rx] = vdom::queue<Req>();
    h->filled = fill_request_slot(std::move(tx));
    h->queue.emplace(std::move(rx));
    auto [frames_tx, frames_rx] = channel::latest(proto::Frames{});
    h->frames_tx.emplace(std::move(frames_tx));
    h->frames_rx = std::make_shared<FramesReceiver>(std::move(frames_rx));
    return h;
  });
  // Only the window whose queue went into the process-wide slot may empty it; otherwise closing
  // this one would cut off another's requests.
  vdom::use_drop([filled = hooks->filled] {
    if (filled) empty_request_slot();
  });
  Engine mirror = use_mirror(std::nullopt, link_state::Connecting{}, hooks->frames_rx);
  if (!hooks->started) {
    // Set before the ends are moved out, since a later render would otherwise spawn a second task
    // with moved-from ends.
    hooks->started = true;
    vdom::spawn(link(mirror, std::move(*hooks->frames_tx), std::move(*hooks->queue), std::move(options)));
  }
  return mirror;
}

}  // namespace ui::link
