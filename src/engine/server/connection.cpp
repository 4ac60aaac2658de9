#include "src/engine/server/connection.hpp"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/base64.hpp"
#include "channel/asio.hpp"
#include "channel/oneshot.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/server/watchdog.hpp"
#include "src/engine/trace/project_file.hpp"
#include "src/kvn/messages.hpp"
#include "src/kvn/unicode.hpp"
#include "src/logging/guard.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/framing.hpp"
#include "src/proto/line.hpp"
#include "src/proto/mtime.hpp"
#include "src/proto/version.hpp"

namespace engine::server {

namespace asio = boost::asio;

namespace {

const logging::Module log{"engine::server"};

using namespace std::chrono_literals;

// A client must have taken its Hello and State within this time, and any later line within
// this time of its last read; past either its connection is closed.
constexpr std::chrono::seconds GREETING_LIMIT = 5s;
constexpr std::chrono::seconds STALL_LIMIT = 30s;

// Runs `f` on a blocking worker and resumes on the server's thread with its result. The
// result travels beside the coroutines rather than through them: g++ 12 mishandles some
// values returned through an awaitable.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_worker(asio::thread_pool& workers, F f) {
  auto result = std::make_shared<std::optional<std::invoke_result_t<F>>>();
  auto job = [f = std::move(f), result]() mutable -> asio::awaitable<void> {
    result->emplace(f());
    co_return;
  };
  co_await asio::co_spawn(workers, std::move(job), asio::use_awaitable);
  co_return std::move(**result);
}

std::expected<std::string, std::string> exported(const std::string& name) {
  const auto path = project::path_of(name);
  if (!path) return std::unexpected(path.error());
  auto bytes = trace::read_bytes(*path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", name, bytes.error().message()));
  return api::base64_encode(*bytes);
}

// `buffers` without their first `n` bytes.
void consume(std::vector<asio::const_buffer>& buffers, std::size_t n) {
  auto first = buffers.begin();
  for (; first != buffers.end() && n >= first->size(); ++first) n -= first->size();
  buffers.erase(buffers.begin(), first);
  if (!buffers.empty()) buffers.front() += n;
}

// Lines written together at most: the most buffers one write of the socket takes.
constexpr std::size_t MOST_LINES_A_WRITE = 64;

// A mail that is a ready line: its text, and the share that keeps the text alive.
std::optional<std::pair<const std::string*, std::shared_ptr<const void>>> line_of(const Mail& mail) {
  if (const auto* delta = std::get_if<mail::DeltaLine>(&mail); delta && *delta->text)
    return std::pair{&**delta->text, std::shared_ptr<const void>(delta->text)};
  if (const auto* frames = std::get_if<mail::FramesLine>(&mail))
    return std::pair{frames->text.get(), std::shared_ptr<const void>(frames->text)};
  return std::nullopt;
}

// Reads the client's lines until its end, an error or an unreadable line.
asio::awaitable<std::expected<void, std::string>> read_lines(std::shared_ptr<Socket> socket, std::uint64_t id,
                                                             owner::Requests::Sender requests,
                                                             std::shared_ptr<Mailbox> mailbox,
                                                             asio::thread_pool& workers) {
  proto::BufReader<Socket> reader(*socket);
  std::string line;
  std::uint32_t number = 0;
  for (;;) {
    if (line.capacity() > proto::kept_line_capacity) std::string().swap(line);
    line.clear();
    const auto read = co_await proto::read_line(reader, line);
    if (!read) co_return std::unexpected(read.error().message());
    if (*read == 0) co_return std::expected<void, std::string>{};
    ++number;
    if (const auto bad = kvn::detail::check_utf8(line); bad.index != std::string_view::npos)
      co_return std::unexpected(bad.len == 0 ? kvn::detail::incomplete_utf8(bad.index)
                                             : kvn::detail::invalid_utf8(bad.len, bad.index));
    auto command = proto::parse<proto::Command>(line);
    if (!command) co_return std::unexpected(command.error());
    if (auto* e = std::get_if<proto::command::Export>(&*command)) {
      std::string name = e->name;
      // Named, not temporaries: this compiler mishandles temporaries inside co_await.
      auto read = [name] { return exported(name); };
      auto data = co_await on_worker(workers, std::move(read));
      mailbox->reply(proto::to_ui::Exported{std::move(name), std::move(data)});
      continue;
    }
    // A command that arrives after the engine thread has ended is dropped.
    requests.send(owner::req::Command{owner::Target{id, number}, std::move(*command)});
  }
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> write_lines(Socket& socket,
                                                              std::vector<asio::const_buffer> lines) {
  // A client that keeps up leaves room in the socket for the whole lines: they go at once, with
  // no limit to arm and no turn through the reactor. Only on a socket that cannot block (see
  // client()): a blocking one would hold the server's thread for as long as the client stalls.
  if (socket.non_blocking()) {
    boost::system::error_code first;
    consume(lines, socket.write_some(lines, first));
    if (first && first != asio::error::would_block) co_return std::unexpected(first.message());
  }
  // The rest piece by piece, so that the limit counts from the client's last read, not from
  // the start of a long line.
  Watchdog stalled(socket);
  while (!lines.empty()) {
    boost::system::error_code ec;
    stalled.arm(STALL_LIMIT);
    const std::size_t written =
        co_await socket.async_write_some(lines, asio::redirect_error(asio::use_awaitable, ec));
    if (stalled.fired())
      co_return std::unexpected(fmt::format("nothing read for {} s", STALL_LIMIT.count()));
    if (ec) co_return std::unexpected(ec.message());
    consume(lines, written);
  }
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> write_line(Socket& socket, const std::string& text) {
  // Named, not a braced temporary: this compiler mishandles those inside co_await.
  std::vector<asio::const_buffer> line{asio::buffer(text)};
  co_return co_await write_lines(socket, std::move(line));
}

asio::awaitable<std::expected<void, std::string>> send(Socket& socket, const proto::ToUi& message) {
  const auto text = proto::line(message);
  if (!text) co_return std::unexpected(text.error());
  co_return co_await write_line(socket, *text);
}

asio::awaitable<std::expected<owner::Changes::Receiver, std::string>> subscribe(
    const owner::Requests::Sender& requests, Socket& socket) {
  using Reply = std::pair<proto::State, owner::Changes::Receiver>;
  auto [answer_tx, answer] = channel::oneshot<Reply>();
  if (!requests.send(owner::req::Subscribe{std::move(answer_tx)}))
    co_return std::unexpected(std::string("engine gone"));
  // Waited here rather than through an awaitable's result: g++ 12 mishandles some of those.
  channel::Wake wake(socket.get_executor());
  while (!answer.ready()) {
    wake.arm(answer);
    co_await wake.wait();
  }
  auto reply = answer.try_recv();
  if (!reply) co_return std::unexpected(std::string("engine gone"));  // it ended without answering
  const proto::ToUi state = proto::to_ui::State{std::move(reply->first)};
  if (auto sent = co_await send(socket, state); !sent) co_return std::unexpected(sent.error());
  co_return std::move(reply->second);
}

asio::awaitable<std::expected<void, std::string>> client(ConnectionInputs inputs,
                                                         std::shared_ptr<Mailbox> mailbox) {
  Socket& socket = *inputs.socket;
  boost::system::error_code ec;
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  if (!ec) socket.non_blocking(true, ec);  // write_lines tries its lines at once
  if (ec) co_return std::unexpected(ec.message());

  const proto::Hello hello{proto::protocol_version, proto::exe_mtime(),
                           static_cast<std::uint32_t>(::getpid())};
  const proto::ToUi greeting = proto::to_ui::Hello{hello};
  Watchdog greeting_limit(socket);
  greeting_limit.arm(GREETING_LIMIT);
  const auto late = fmt::format("no Hello exchange within {} s", GREETING_LIMIT.count());
  if (auto sent = co_await send(socket, greeting); !sent)
    co_return std::unexpected(greeting_limit.fired() ? late : sent.error());
  auto changes = co_await subscribe(inputs.requests, socket);
  if (greeting_limit.fired()) co_return std::unexpected(late);
  if (!changes) co_return std::unexpected(changes.error());
  greeting_limit.disarm();
  mailbox->follow_changes(std::move(*changes));

  asio::co_spawn(
      socket.get_executor(), read_lines(inputs.socket, inputs.id, inputs.requests, mailbox, *inputs.workers),
      logging::log_on_failure(log, "engine connection's line reader",
                              [mailbox](std::exception_ptr error, std::expected<void, std::string> result) {
                                if (error)
                                  result = std::unexpected("the line reader failed: " +
                                                           logging::exception_text(error));
                                mailbox->reader_ended(std::move(result));
                              }));

  // The line reader is cancelled when the end came from the engine or from the reader; after
  // a failed write it is left to end by itself.
  std::expected<void, std::string> end;
  bool stop_reader = true;
  // Lines taken while the writer was behind go out together, in order, in one write; the
  // first mail that is not a ready line waits in `taken` for the next turn.
  std::optional<Mail> taken;
  for (bool running = true; running;) {
    auto mail = taken ? std::exchange(taken, std::nullopt) : mailbox->take();
    if (!mail) {
      co_await mailbox->wait();
      continue;
    }
    std::expected<void, std::string> sent;
    if (line_of(*mail)) {
      std::vector<asio::const_buffer> lines;
      std::vector<std::shared_ptr<const void>> held;
      for (; mail && lines.size() < MOST_LINES_A_WRITE; mail = mailbox->take()) {
        auto line = line_of(*mail);
        if (!line) break;
        lines.push_back(asio::buffer(*line->first));
        held.push_back(std::move(line->second));
      }
      taken = std::move(mail);
      sent = co_await write_lines(socket, std::move(lines));
    } else if (auto* delta = std::get_if<mail::DeltaLine>(&*mail)) {
      sent = std::unexpected(delta->text->error());
    } else if (auto* lag = std::get_if<channel::Lagged>(&*mail)) {
      log.info(fmt::format("UI {} fell {} deltas behind, sending the state again", inputs.id, lag->missed));
      auto again = co_await subscribe(inputs.requests, socket);
      if (again)
        mailbox->follow_changes(std::move(*again));
      else
        sent = std::unexpected(again.error());
    } else if (auto* reader = std::get_if<mail::ReaderEnded>(&*mail)) {
      end = reader->result;
      running = false;
    } else if (auto* reply = std::get_if<proto::ToUi>(&*mail)) {
      sent = co_await send(socket, *reply);
    } else {
      running = false;  // the engine is gone, or the server cancelled the connection
    }
    if (!sent) {
      end = std::move(sent);
      stop_reader = false;
      running = false;
    }
  }
  if (stop_reader) socket.cancel(ec);
  socket.shutdown(Socket::shutdown_send, ec);
  co_return end;
}

asio::awaitable<void> connection(ConnectionInputs inputs, std::shared_ptr<Mailbox> mailbox) {
  log.info(fmt::format("UI connected from {}:{}", inputs.peer.address().to_string(), inputs.peer.port()));
  const std::uint64_t id = inputs.id;
  auto end = co_await client(std::move(inputs), std::move(mailbox));
  if (end)
    log.info(fmt::format("UI {} disconnected", id));
  else
    log.info(fmt::format("UI {} dropped: {}", id, end.error()));
}

}  // namespace engine::server
