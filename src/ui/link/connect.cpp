/*
 * Opens the loopback connection and performs the handshake on it. One buffered reader serves both
 * the hello and the state line, so bytes that arrive past a line feed are kept and handed on with
 * the socket. The protocol is judged between the two lines, so a state is read only from an engine
 * with a matching version. A handshake ends as Ready, as OtherProtocol with the socket still open,
 * or as a failure text that connect logs.
 */
#include "src/ui/link/connect.hpp"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/framing.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/proto/version.hpp"
#include "src/ui/link/spawn_engine.hpp"
#include "src/ui/link/supervisors.hpp"

namespace ui::link {

namespace {

using namespace std::chrono_literals;

const logging::Module log{"ui::link"};

constexpr auto CONNECT_LIMIT = 1s;
constexpr auto HELLO_LIMIT = 2s;
constexpr auto STATE_LIMIT = 5s;

// A blocking, close-on-exec socket connected to the loopback port within `limit`; none when
// nothing listens there or the time passed.
std::shared_ptr<Stream> open_loopback(std::uint16_t port, std::chrono::milliseconds limit) {
  auto connection = engine::client::connect_loopback(port, limit);
  if (!connection) return nullptr;
  auto stream = std::make_shared<Stream>(connection->release());
  // Clears only O_NONBLOCK and keeps the other flags. On a non-blocking socket a read without data
  // would fail at once, and GreetReader would report that as a time-out.
  const int flags = ::fcntl(stream->fd(), F_GETFL);
  if (flags < 0 || ::fcntl(stream->fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  return stream;
}

struct Failure {
  std::string text;
};

// The message on a line, or why it is not one.
enum class Read { line, over_cap, closed };

// The stream is declared before the reader because members are initialised in that order and the
// reader keeps a reference to the stream.
struct Handshake {
  Handshake(std::shared_ptr<Stream> s, std::size_t longest)
      : stream(std::move(s)), reader(*stream), longest(longest) {}
  std::shared_ptr<Stream> stream;
  GreetReader reader;
  std::size_t longest;
  std::string line;

  // One line within `limit` from now, however its bytes are spread: its kind, or the failure
  // text (a read error or time-out).
  std::expected<Read, Failure> read(std::chrono::milliseconds limit) {
    // The deadline covers the whole line, not each read, so bytes that trickle in do not extend
    // it.
    reader.set_deadline(std::chrono::steady_clock::now() + limit);
    auto over = greet_line(reader, line, longest);
    if (!over) return std::unexpected(Failure{over.error().message()});
    if (*over) return Read::over_cap;
    // A partial line at the end of the stream counts as closed and is never parsed.
    if (line.empty() || line.back() != '\n') return Read::closed;
    return Read::line;
  }

  // Hands the socket on without its time-out, with what the reader holds unread.
  std::expected<std::pair<SharedStream, std::string>, Failure> release() {
    // Zero removes the time-out that fill set for the handshake; otherwise it would still apply to
    // the next owner's reads.
    if (auto set = stream->set_read_timeout(0ms); !set)
      return std::unexpected(Failure{set.error().message()});
    // The unread bytes have already left the socket, so the next owner must process them before it
    // reads on.
    return std::pair<SharedStream, std::string>{stream, reader.unread()};
  }

  std::expected<Greeted, Failure> other(std::string detail, bool engine_newer) {
    auto released = release();
    if (!released) return std::unexpected(released.error());
    return greeted::OtherProtocol{std::move(released->first), std::move(released->second), std::move(detail),
                                  engine_newer};
  }
};

std::expected<Greeted, Failure> greet(Handshake& h) {
  if (auto set = h.stream->set_no_delay(); !set) return std::unexpected(Failure{set.error().message()});

  auto read = h.read(HELLO_LIMIT);
  if (!read) return std::unexpected(read.error());
  // Without a readable hello the engine's age is unknown, so engine_newer is false here.
  if (*read == Read::over_cap) return h.other(proto::over_cap(h.longest).message(), false);
  if (*read == Read::closed) return std::unexpected(Failure{"closed before the hello"});
  auto hello_message = proto::parse<proto::ToUi>(h.line);
  // Text that does not parse counts as another protocol, while a readable message of the wrong
  // kind is a plain failure.
  if (!hello_message) return h.other(fmt::format("an unreadable hello ({})", hello_message.error()), false);
  const auto* hello = std::get_if<proto::to_ui::Hello>(&*hello_message);
  if (!hello) return std::unexpected(Failure{"no hello"});

  // Read at once: the engine's parent changes when its supervisor ends.
  const std::optional<pid_t> supervisor = supervisor_of(hello->hello.pid);
  const proto::EngineBuild build = proto::judge_engine(hello->hello, engine_mtime());
  if (build.other_protocol) return h.other(*build.other_protocol, build.newer);

  read = h.read(STATE_LIMIT);
  if (!read) return std::unexpected(read.error());
  if (*read == Read::over_cap) return h.other(proto::over_cap(h.longest).message(), build.newer);
  if (*read == Read::closed) return std::unexpected(Failure{"closed before the state"});
  auto state_message = proto::parse<proto::ToUi>(h.line);
  if (!state_message)
    return h.other(fmt::format("an unreadable state ({})", state_message.error()), build.newer);
  // This points into state_message, whose state is moved out only in the final return.
  auto* state = std::get_if<proto::to_ui::State>(&*state_message);
  if (!state) return std::unexpected(Failure{"no state"});

  // Reading the State validated its traces and rebuilt their display points. The connection is
  // logged by the session that takes it, once the window counts as connected.
  auto released = h.release();
  if (!released) return std::unexpected(released.error());
  return greeted::Ready{std::move(released->first),
                        std::move(released->second),
                        std::move(state->state),
                        hello->hello.pid,
                        supervisor,
                        build.another_build,
                        build.newer};
}

}  // namespace

std::expected<std::string_view, std::error_code> GreetReader::fill(std::size_t most) {
  // Buffered bytes are returned without a look at the deadline; only a read from the socket is
  // timed.
  if (begin_ == end_) {
    const auto timed_out = std::make_error_code(std::errc::timed_out);
    if (deadline_) {
      // Rounded up so that 0.4 ms left becomes 1 ms and does not count as passed. The check below
      // also keeps zero, which would mean no time-out, from reaching the socket.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) return std::unexpected(timed_out);
      if (auto set = stream_.set_read_timeout(left); !set) return std::unexpected(set.error());
    }
    auto n = stream_.read_some(buffer_.data(), buffer_.size());
    // A socket time-out appears as EAGAIN; it is reported like a deadline that had already passed.
    if (!n && deadline_ && n.error() == std::errc::resource_unavailable_try_again)
      return std::unexpected(timed_out);
    if (!n) return std::unexpected(n.error());
    begin_ = 0;
    end_ = *n;
  }
  // The view points into the buffer and holds only until the next read refills it. It is empty at
  // the end of the stream.
  return std::string_view(buffer_.data() + begin_, std::min(most, end_ - begin_));
}

std::expected<bool, std::error_code> greet_line(GreetReader& reader, std::string& line, std::size_t longest) {
  line.clear();
  // The extra byte is for the line feed: with longest 5, "hello" and its line feed fit in 6 bytes,
  // while "hello!" fills all 6 without one and returns true.
  const std::size_t most = longest + 1;
  while (line.size() < most) {
    auto chunk = reader.fill(most - line.size());
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) return false;
    const auto feed = chunk->find('\n');
    const auto piece = chunk->substr(0, feed == std::string_view::npos ? chunk->size() : feed + 1);
    line.append(piece);
    // Only the bytes up to the line feed are consumed, so the start of the next line stays
    // buffered.
    reader.consume(piece.size());
    if (feed != std::string_view::npos) return false;
  }
  return true;
}

Connected connect(std::uint16_t port, std::size_t longest) {
  auto stream = open_loopback(port, CONNECT_LIMIT);
  if (!stream) return std::unexpected(NotGreeted{false});
  Handshake h(std::move(stream), longest);
  auto greeted = greet(h);
  // OtherProtocol also arrives here as a success; only a Failure is logged.
  if (greeted) return std::move(*greeted);
  log.warn(fmt::format("engine: {}", greeted.error().text));
  return std::unexpected(NotGreeted{true});
}

}  // namespace ui::link
