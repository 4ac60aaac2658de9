#include "src/ui/link/lifecycle.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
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
constexpr vdom::Duration BACKOFF_FIRST = 500ms;
constexpr vdom::Duration BACKOFF_FAILED_LIMIT = 2s;
constexpr vdom::Duration BACKOFF_SHORT_LIMIT = 5s;
constexpr vdom::Duration LONG_CONNECTION = 1s;
constexpr vdom::Duration START_SPACING = 15s;

vdom::TimePoint now() { return vdom::Executor::current().clock().now(); }

// A carried Stop that gives way is done.
void replace_carried(std::optional<Pending>& carried, std::optional<Pending> next) {
  if (carried)
    if (auto* stop = std::get_if<req::Stop>(&*carried)) stop->fire({});
  carried = std::move(next);
}

vdom::Task<Connected> connect_on_pool(std::uint16_t port) {
  try {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto job = [port] { return connect(port); };
    auto task = vdom::blocking(std::move(job));
    co_return co_await std::move(task);
  } catch (...) { co_return std::unexpected(NotGreeted{false}); }
}

const char* ending_text(const SessionResult& r) {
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
  std::optional<Greeted> first;
  bool spawned = false;
  std::optional<FramesSender> frames_tx;
  std::shared_ptr<FramesReceiver> frames_rx;
  std::optional<RequestReceiver> queue;
  std::optional<proto::State> first_state;
  Link first_link = link_state::Connecting{};
  bool started = false;
  bool filled = false;  // this window's queue is the one in the process-wide slot
};

}  // namespace

std::optional<Greeted> connect_first(const LinkOptions& options, bool& spawned) {
  spawned = false;
  auto attempt = connect(options.port);
  if (attempt) return std::move(*attempt);
  if (attempt.error().answered) return std::nullopt;
  options.start_engine();
  spawned = true;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (std::chrono::steady_clock::now() - start >= FIRST_LIMIT) break;
    std::this_thread::sleep_for(FIRST_RETRY);
    attempt = connect(options.port);
    if (attempt) {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      log.info("engine started and connected", {{"ms", ms.count()}});
      return std::move(*attempt);
    }
    if (attempt.error().answered) break;
  }
  log.warn("the engine did not answer within 5 s; going on connecting");
  return std::nullopt;
}

vdom::Task<void> link(Engine mirror, FramesSender frames, RequestReceiver queue, std::optional<Greeted> first,
                      bool spawned, LinkOptions options) {
  std::optional<Pending> carried;
  std::optional<vdom::TimePoint> last_start;
  if (spawned) last_start = now();
  bool wanted = true;
  bool resume_on_connect = false;
  bool starting = spawned;
  vdom::Duration backoff = BACKOFF_FIRST;
  bool first_connection = first.has_value();
  std::optional<Greeted> greeted = std::move(first);

  for (;;) {
    if (!greeted) {
      while (auto item = queue.try_recv()) {
        if (std::holds_alternative<req::Start>(*item)) {
          wanted = true;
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
      auto task = connect_on_pool(options.port);
      auto attempt = co_await std::move(task);
      if (attempt) {
        greeted = std::move(*attempt);
      } else {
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

    if (resume_on_connect) {
      wanted = true;
      resume_on_connect = false;
    }
    starting = false;
    const auto connected_at = now();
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
      last_start.reset();
      starting = true;
    } else {
      last_start = now();
    }
    mirror.away(frames, std::move(next), starting);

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
    h->first = connect_first(options, h->spawned);
    if (h->first)
      if (auto* ready = std::get_if<greeted::Ready>(&*h->first)) {
        set_connected(true);
        h->first_state = ready->state;
        h->first_link = link_state::Connected{ready->pid, ready->another_build, ready->engine_newer};
      }
    auto [frames_tx, frames_rx] = channel::latest(proto::Frames{});
    h->frames_tx.emplace(std::move(frames_tx));
    h->frames_rx = std::make_shared<FramesReceiver>(std::move(frames_rx));
    return h;
  });
  vdom::use_drop([filled = hooks->filled] {
    if (filled) empty_request_slot();
  });
  Engine mirror = use_mirror(std::move(hooks->first_state), hooks->first_link, hooks->frames_rx);
  if (!hooks->started) {
    hooks->started = true;
    vdom::spawn(link(mirror, std::move(*hooks->frames_tx), std::move(*hooks->queue), std::move(hooks->first),
                     hooks->spawned, std::move(options)));
  }
  return mirror;
}

}  // namespace ui::link
