/*
 * Carries one engine connection from its greeting to its end. Requests already queued are handled
 * first, then the engine's state goes into the mirror, then a loop waits on the engine's lines and
 * the request queue together. Commands are numbered as they are written, and those numbers later
 * decide which echoed deltas are out of date. Stop and Restart share one path that writes Shutdown
 * and waits for the close. A line that cannot be read hands the reader and the stream to a second
 * loop, which sends no commands and waits for a Stop, a Restart or the close.
 */
#include "src/ui/link/session.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "src/logging/logging.hpp"
#include "src/proto/apply_edit.hpp"
#include "src/proto/framing.hpp"
#include "src/proto/line.hpp"
#include "src/ui/link/either.hpp"
#include "src/ui/link/supervisors.hpp"
#include "vdom/async.hpp"
#include "vdom/executor.hpp"

namespace ui::link {

namespace {

using namespace std::chrono_literals;

const logging::Module log{"ui::link"};

// The longest wait for the engine to close after Shutdown or Stopping.
constexpr vdom::Duration CLOSE_WAIT = 6s;

// The write blocks, so it runs through vdom::blocking. The job holds its own share of the stream
// and the text itself, so both stay valid for as long as it runs.
vdom::Task<std::expected<void, std::error_code>> write_line(SharedStream stream, std::string line) {
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  auto job = [stream, line = std::move(line)] { return stream->write_all(line); };
  auto task = vdom::blocking(std::move(job));
  co_return co_await std::move(task);
}

StopResult stop_result(const std::expected<void, std::error_code>& shut) {
  if (shut) return {};
  return std::unexpected(std::string(UNCONFIRMED));
}

SessionResult ended_or(const std::expected<void, std::error_code>& shut, Ended ended) {
  // A failed Shutdown write wins over `ended`: the caller gets the error and not stopped or
  // restart, as the engine may never have read the line.
  if (!shut) return std::unexpected(shut.error());
  return ended;
}

// A Stop or Restart: the shut-down step, `done` fired after it whatever its outcome.
vdom::Task<SessionResult> carry_out(Pending pending, const SharedStream& stream, Reader& reader) {
  auto task = shut_down(stream, reader);
  auto shut = co_await std::move(task);
  if (auto* stop = std::get_if<req::Stop>(&pending)) {
    // Fired before the result is returned, so whoever asked for the Stop hears "unconfirmed" even
    // when the session itself ends with an error.
    stop->fire(stop_result(shut));
    co_return ended_or(shut, Ended::stopped);
  }
  co_return ended_or(shut, Ended::restart);
}

// The Stop or Restart of a queue item.
Pending pending_of(Req item) {
  // Whatever is not a Stop comes out as a Restart, so a caller must rule out Command and Start
  // first.
  if (auto* stop = std::get_if<req::Stop>(&item)) return std::move(*stop);
  return req::Restart{};
}

// carry_out, awaited through a named task.
vdom::Task<SessionResult> finish(Pending pending, const SharedStream& stream, Reader& reader) {
  auto task = carry_out(std::move(pending), stream, reader);
  co_return co_await std::move(task);
}

// A command whose line could not be written ends the connection; the user is told, since the
// window took it as sent.
SessionResult lost(const Engine& mirror, std::error_code error) {
  mirror.not_connected();
  return std::unexpected(error);
}

// An engine stops in order when its supervisor ends, however that ended: a supervisor this
// window started that was killed is no stop anyone asked for.
vdom::Task<bool> supervisor_was_killed(std::optional<pid_t> supervisor) {
  // With no supervisor of this window to ask about, the stop counts as an ordinary one.
  if (!supervisor) co_return false;
  // supervisor_killed takes a lock and can poll up to 2 s for a dying supervisor, hence the
  // blocking job.
  auto job = [pid = *supervisor] { return supervisor_killed(pid); };
  auto task = vdom::blocking(std::move(job));
  co_return co_await std::move(task);
}

void apply_delta(const Engine& mirror, proto::Delta delta) {
  if (auto* notice = std::get_if<proto::delta::Notice>(&delta)) {
    const auto& n = mirror.notice.peek();
    // The count rises with each notice, so the same text twice in a row still gives a different
    // value.
    mirror.notice.set(Notice{n.count + 1, std::move(notice->text)});
    return;
  }
  const bool loaded = std::holds_alternative<proto::delta::Loaded>(delta);
  // Without a copy nothing is applied and the pushes do nothing.
  std::uint8_t first = part::FILES;
  // Shown in addition to `first`, not instead of it: an edit can also set file.dirty, so a project
  // change pushes PROJECT and then FILES.
  bool project = false;
  if (*mirror.state) {
    proto::State& s = **mirror.state;
    std::visit(
        [&](auto& d) {
          using D = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<D, proto::delta::Settings>) {
            s.settings = std::move(d.settings);
            first = part::SETTINGS;
          } else if constexpr (std::is_same_v<D, proto::delta::Run>) {
            s.run = std::move(d.run);
            first = part::RUN;
          } else if constexpr (std::is_same_v<D, proto::delta::Devices>) {
            s.inputs = std::move(d.inputs);
            s.outputs = std::move(d.outputs);
            first = part::DEVICES;
          } else if constexpr (std::is_same_v<D, proto::delta::Edit>) {
            // A position edit, or one for which apply_edit returns false, leaves the dirty flag as
            // it was; the project is shown again either way.
            if (apply_edit(s.project, d.edit) && !std::holds_alternative<proto::edits::Position>(d.edit))
              s.file.dirty = true;
            project = true;
          } else if constexpr (std::is_same_v<D, proto::delta::TraceAdded>) {
            proto::add_trace(s.project, std::move(d.trace));
            s.file.dirty = true;
            project = true;
          } else if constexpr (std::is_same_v<D, proto::delta::Traces>) {
            s.project.traces = std::move(d.traces);
            project = true;
          } else if constexpr (std::is_same_v<D, proto::delta::Loaded>) {
            s.project = std::move(d.project);
            s.file = std::move(d.file);
            project = true;
          } else if constexpr (std::is_same_v<D, proto::delta::File>) {
            s.file = std::move(d.file);
          } else if constexpr (std::is_same_v<D, proto::delta::Projects>) {
            s.projects = std::move(d.names);
          } else if constexpr (std::is_same_v<D, proto::delta::MicCals>) {
            s.mic_cals = std::move(d.names);
          }
        },
        delta);
  }
  if (project) mirror.show(part::PROJECT);
  mirror.show(first);
  // Raised last, so an observer of the counter finds the loaded project already in the copy and
  // shown.
  if (loaded) mirror.loaded.set(mirror.loaded.peek() + 1);
}

}  // namespace

vdom::Task<std::expected<bool, std::error_code>> Sent::write(const SharedStream& stream,
                                                             proto::Command command) {
  auto line = proto::line(command);
  if (line && line->size() > proto::max_read) line = std::unexpected(proto::over_cap().message());
  if (!line) {
    log.warn(fmt::format("a command was not sent: {}", line.error()));
    // False sits inside a successful result. Callers test the result and not this bool, so a
    // refused command leaves the connection up and only a failed write ends it.
    co_return false;
  }
  // Taken only for a line that will be written, to stay in step with the engine's line count: a
  // number spent on a refused command would shift every later ack. The first is 1, which leaves 0
  // for deltas that are not compared.
  const std::uint32_t number = ++seq;
  // Kept per strip, so that a newer command for one strip does not make another strip's echo
  // stale.
  if (auto* edit = std::get_if<proto::command::Edit>(&command))
    if (auto* source = std::get_if<proto::edits::Source>(&edit->edit)) sources[source->strip.name] = number;
  if (std::holds_alternative<proto::command::SetSettings>(command)) last_settings = number;
  auto task = write_line(stream, std::move(*line));
  auto written = co_await std::move(task);
  if (!written) co_return std::unexpected(written.error());
  co_return true;
}

bool Sent::stale(std::uint32_t ack, const proto::Delta& delta) const {
  if (ack == 0) return false;
  if (std::holds_alternative<proto::delta::Settings>(delta)) return ack < last_settings;
  const auto* edit = std::get_if<proto::delta::Edit>(&delta);
  const auto* source = edit ? std::get_if<proto::edits::Source>(&edit->edit) : nullptr;
  if (!source) return false;
  const auto it = sources.find(source->strip.name);
  // A strip with no Source written on this connection has nothing newer to protect, so its delta
  // is applied.
  return it != sources.end() && ack < it->second;
}

void take_message(const Engine& mirror, const FramesSender& frames, const Sent& sent, proto::ToUi message) {
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, proto::to_ui::State>) {
          // Reading the line rebuilt the traces' display points.
          mirror.apply_state(std::move(m.state));
        } else if constexpr (std::is_same_v<M, proto::to_ui::Delta>) {
          if (!sent.stale(m.ack, m.delta)) apply_delta(mirror, std::move(m.delta));
        } else if constexpr (std::is_same_v<M, proto::to_ui::Frames>) {
          frames.send(std::move(m.frames));
        } else if constexpr (std::is_same_v<M, proto::to_ui::Exported>) {
          // As with notices, the count tells two equal exports apart.
          const auto count = mirror.exported.peek().count;
          mirror.exported.set(Exported{count + 1, std::move(m.name), std::move(m.data)});
        }
      },
      message);
}

vdom::Task<void> until_closed(Reader& reader, vdom::Duration limit) {
  auto& ex = vdom::Executor::current();
  const auto start = ex.clock().now();
  // A limit past the clock's range means no deadline.
  const bool bounded = limit < vdom::TimePoint::max() - start;
  for (;;) {
    if (!bounded) {
      auto next = reader.next();
      auto in = co_await std::move(next);
      if (!std::holds_alternative<incoming::Line>(in)) co_return;
      continue;
    }
    // Worked out again for each line, so a busy engine cannot stretch the wait: with a limit of 6
    // s, a line that arrives after 2 s leaves a race of 4 s.
    const auto left = start + limit - ex.clock().now();
    if (left <= vdom::Duration::zero()) co_return;
    auto race = vdom::race(reader.next(), vdom::sleep_task(left));
    auto got = co_await std::move(race);
    if (got.index() == 1 || !std::holds_alternative<incoming::Line>(std::get<0>(got))) co_return;
  }
}

vdom::Task<std::expected<void, std::error_code>> shut_down(const SharedStream& stream, Reader& reader) {
  auto line = proto::line(proto::Command{proto::command::Shutdown{}});
  auto task = write_line(stream, std::move(*line));
  auto written = co_await std::move(task);
  // Without a written Shutdown there is no close to wait for.
  if (!written) co_return written;
  auto wait = until_closed(reader, CLOSE_WAIT);
  co_await std::move(wait);
  // Success even when the wait ran out: the result speaks for the write alone.
  co_return std::expected<void, std::error_code>{};
}

vdom::Task<SessionResult> incompatible(std::unique_ptr<Reader> reader, SharedStream stream, Engine mirror,
                                       FramesSender frames, RequestReceiver& queue,
                                       std::optional<Pending>& carried, std::string detail,
                                       bool engine_newer) {
  log.warn(fmt::format("the engine is another build: {}{}", detail,
                       engine_newer ? " (this window is the older one)" : ""));
  // The write half is shut before the reader and the socket go.
  struct ShutWrite {
    const SharedStream& stream;
    // Locals are destroyed before the coroutine's parameters, so this runs on each way out while
    // `reader` and `stream` still exist, and after finish has written its Shutdown.
    ~ShutWrite() { stream->shut_write(); }
  } shut_write{stream};

  // Taken out of `carried` before it is carried out, so that the next connection does not repeat
  // it.
  if (auto pending = std::exchange(carried, std::nullopt))
    co_return co_await finish(std::move(*pending), stream, *reader);
  mirror.away(frames, link_state::AnotherBuild{detail, engine_newer}, false);
  for (;;) {
    // The queue comes first here, so index 0 is a request and index 1 a reader result, the reverse
    // of the loop in session.
    auto wait = either(vdom::as_task(vdom::recv(queue)), reader->next());
    auto got = co_await std::move(wait);
    if (got.index() == 1) {
      // Lines are read only to notice the close; their text is dropped.
      if (!std::holds_alternative<incoming::Line>(std::get<1>(got))) co_return Ended::closed;
      continue;
    }
    auto& item = std::get<0>(got);
    if (!item) co_return Ended::closed;
    // Commands and Starts match nothing here and are dropped, and the wait goes on.
    if (std::holds_alternative<req::Stop>(*item) || std::holds_alternative<req::Restart>(*item))
      co_return co_await finish(pending_of(std::move(*item)), stream, *reader);
  }
}

vdom::Task<SessionResult> session(greeted::Ready connection, Engine mirror, FramesSender frames,
                                  RequestReceiver& queue, std::optional<Pending>& carried, bool first) {
  const SharedStream stream = connection.stream;
  auto rd = reader(stream, std::move(connection.leftover));
  Sent sent;

  if (auto pending = std::exchange(carried, std::nullopt)) {
    // A carried Stop applies to whichever engine answered. A carried Restart is carried out only
    // against another build; when this build's engine is already the one connected, it has nothing
    // left to do and is dropped.
    if (std::holds_alternative<req::Stop>(*pending) || connection.another_build)
      co_return co_await finish(std::move(*pending), stream, *rd);
  }
  while (auto item = queue.try_recv()) {
    if (auto* command = std::get_if<req::Command>(&*item)) {
      // Waiting commands are written only when `first` is set and are otherwise dropped. A waiting
      // Stop or Restart is carried out in both cases, and what stands behind it stays in the
      // queue.
      if (!first) continue;
      auto written = co_await sent.write(stream, std::move(command->command));
      if (!written) co_return lost(mirror, written.error());
    } else if (!std::holds_alternative<req::Start>(*item)) {
      // No mirror.leave is needed, as this session has not yet set the link to Connected.
      co_return co_await finish(pending_of(std::move(*item)), stream, *rd);
    }
  }
  // Applied before the link changes, so an observer of Connected finds this engine's state.
  // Answers to the commands written above are read only in the loop below, so they land on top of
  // it.
  mirror.apply_state(std::move(connection.state));
  mirror.link.set(link_state::Connected{connection.pid, connection.another_build, connection.engine_newer});
  set_connected(true);
  log.info(fmt::format("connected to engine pid {}{}", connection.pid,
                       connection.another_build ? " (another build)" : ""));

  for (;;) {
    auto wait = either(rd->next(), vdom::as_task(vdom::recv(queue)));
    auto got = co_await std::move(wait);
    if (got.index() == 1) {
      auto& item = std::get<1>(got);
      if (!item) co_return Ended::closed;
      if (auto* command = std::get_if<req::Command>(&*item)) {
        auto written = co_await sent.write(stream, std::move(command->command));
        if (!written) co_return lost(mirror, written.error());
      } else if (!std::holds_alternative<req::Start>(*item)) {
        const bool stop = std::holds_alternative<req::Stop>(*item);
        // Changed before the shut-down, so the window does not show a live connection during a
        // wait of up to 6 s. A Restart shows Connecting because another engine is to follow.
        mirror.leave(stop ? Link{link_state::Stopped{}} : Link{link_state::Connecting{}});
        co_return co_await finish(pending_of(std::move(*item)), stream, *rd);
      }
      continue;
    }
    auto& in = std::get<0>(got);
    if (std::holds_alternative<incoming::Closed>(in)) co_return Ended::closed;
    std::string unreadable;
    if (auto* failed = std::get_if<incoming::Failed>(&in)) {
      // Only bad_message is treated as an unreadable line; another read error ends the session
      // with that error.
      if (failed->error != std::errc::bad_message) co_return std::unexpected(failed->error);
      unreadable = failed->error.message();
    } else {
      auto message = proto::parse<proto::ToUi>(std::get<incoming::Line>(in).text);
      if (!message) {
        unreadable = message.error();
      } else if (auto* d = std::get_if<proto::to_ui::Delta>(&*message);
                 d && std::holds_alternative<proto::delta::Stopping>(d->delta)) {
        // Asked before the mirror changes, because the answer picks both the link and the result:
        // a killed supervisor gives Connecting and Ended::closed, otherwise Stopped and
        // Ended::engine_stopping.
        auto asked = supervisor_was_killed(connection.supervisor);
        const bool orphaned = co_await std::move(asked);
        if (orphaned) log.info("the engine stops: its supervisor was killed");
        mirror.leave(orphaned ? Link{link_state::Connecting{}} : Link{link_state::Stopped{}});
        // The limit keeps an engine that announced its stop but does not close from holding the
        // session.
        auto wait = until_closed(*rd, CLOSE_WAIT);
        co_await std::move(wait);
        co_return orphaned ? Ended::closed : Ended::engine_stopping;
      } else if (!std::holds_alternative<proto::to_ui::Hello>(*message)) {
        // A Hello parses but has nothing to apply at this point, so it is passed over without
        // counting as unreadable.
        take_message(mirror, frames, sent, std::move(*message));
      }
      // An empty text marks a line that was dealt with. Otherwise control falls out to the
      // hand-over below, and this loop does not run again.
      if (unreadable.empty()) continue;
    }
    mirror.leave(link_state::Connecting{});
    // Any carried request was taken at the start, so incompatible gets an empty one and goes
    // straight to its wait.
    std::optional<Pending> none;
    std::string detail = fmt::format("an unreadable message ({})", unreadable);
    // `none` and `queue` go in by reference, so the task has to be awaited to its end while this
    // frame is alive. The reader moves along with any input it still holds; `rd` must not be used
    // afterwards.
    auto handed = incompatible(std::move(rd), stream, mirror, std::move(frames), queue, none,
                               std::move(detail), connection.engine_newer);
    co_return co_await std::move(handed);
  }
}

}  // namespace ui::link
