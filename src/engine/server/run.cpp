#include "src/engine/server/run.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/thread.hpp"
#include "channel/latest.hpp"
#include "src/engine/owner/spawn.hpp"
#include "src/engine/server/connection.hpp"
#include "src/engine/server/frame_lines.hpp"
#include "src/engine/server/mailbox.hpp"
#include "src/engine/server/peer.hpp"
#include "src/logging/guard.hpp"
#include "src/logging/logging.hpp"

namespace engine::server {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

const logging::Module log{"engine::server"};

using namespace std::chrono_literals;

constexpr auto ACCEPT_PAUSE = 100ms;
constexpr auto WIND_DOWN = 500ms;
// Clients served at once; more are refused. A connection costs a socket and a small task, and
// one that does not read is closed after its time limit, so the bound is the process's files.
constexpr std::size_t MAX_CONNECTIONS = 1024;
// Files the process needs besides its connections: logs, projects, audio devices.
constexpr rlim_t OTHER_FILES = 256;
// Blocking workers: export reads.
constexpr std::size_t WORKERS = 2;

// Ids name connections in log lines and change targets; never reused within a process.
std::atomic<std::uint64_t> next_id{1};

struct Running {
  std::shared_ptr<Socket> socket;
  std::shared_ptr<Mailbox> mailbox;
};

void shut_down(const owner::Requests::Sender& requests) {
  requests.send(owner::req::Command{std::nullopt, proto::Command{proto::command::Shutdown{}}});
}

// The stop signals ask the engine to shut down. A listener that cannot be installed is
// logged and the engine keeps running.
void listen_for_stop(asio::signal_set& signals, owner::Requests::Sender requests) {
  for (int number : {SIGTERM, SIGINT}) {
    boost::system::error_code ec;
    signals.add(number, ec);
    if (ec) log.warn(fmt::format("stop signal {} cannot be listened for: {}", number, ec.message()));
  }
  signals.async_wait([requests](const boost::system::error_code& ec, int) {
    if (ec) return;
    log.info("stop signal: shutting down");
    shut_down(requests);
  });
}

// True when the peer socket belongs to this process's user.
bool same_user(const tcp::socket& socket, const tcp::endpoint& peer) {
  boost::system::error_code ec;
  const auto local = socket.local_endpoint(ec);
  if (ec) return false;
  const auto uid = peer_uid(local, peer);
  return uid && *uid == ::geteuid();
}

// A common default of 1024 open files would refuse connections well below the bound.
void allow_files_for_connections() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t wanted = std::min<rlim_t>(MAX_CONNECTIONS + OTHER_FILES, files.rlim_max);
  if (files.rlim_cur >= wanted) return;
  files.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
    log.warn(fmt::format("open files cannot be raised to {}: {}", wanted, std::strerror(errno)));
}

// Turns every frames value into its line until the engine thread ends. A value that cannot
// be written is skipped; the next one replaces it.
asio::awaitable<void> follow_frames(owner::Frames::Receiver frames, FrameLines::Sender lines) {
  channel::Wake wake(co_await asio::this_coro::executor);
  FrameLineMaker maker;
  for (;;) {
    if (auto got = frames.try_recv()) {
      if (auto line = maker.line_for(std::move(*got))) lines.send(std::move(line));
      continue;
    }
    if (frames.closed()) co_return;
    wake.arm(frames);
    co_await wake.wait();
  }
}

}  // namespace

asio::awaitable<bool> serve(tcp::acceptor& listener, owner::Requests::Sender requests,
                            owner::Frames::Receiver frames, asio::thread_pool& workers) {
  auto executor = co_await asio::this_coro::executor;
  asio::signal_set signals(executor);
  listen_for_stop(signals, requests);

  auto running = std::make_shared<std::map<std::uint64_t, Running>>();
  // Cancelled when the last connection has ended, which ends the wind-down's wait.
  auto all_ended = std::make_shared<asio::steady_timer>(executor);

  // The frames are followed here, on the server's thread: each distinct value is made into
  // its line once, and every connection takes that line. The engine thread's end closes the
  // frames channel, which ends the accept loop.
  auto gone_flag = std::make_shared<bool>(false);
  auto [lines_tx, lines] = channel::latest(std::shared_ptr<const std::string>());
  asio::co_spawn(executor, follow_frames(std::move(frames), std::move(lines_tx)),
                 logging::log_on_failure(log, "engine frames",
                                         [&listener, gone_flag, requests](std::exception_ptr error) {
                   // Without frames the engine cannot serve: it is asked to stop.
                   if (error) shut_down(requests);
                   *gone_flag = true;
                   boost::system::error_code ignored;
                   listener.cancel(ignored);
                 }));

  asio::steady_timer pause(executor);
  for (;;) {
    if (*gone_flag) break;
    auto [ec, socket] = co_await listener.async_accept(asio::as_tuple(asio::use_awaitable));
    if (*gone_flag) break;
    if (ec) {
      log.warn(fmt::format("accept failed: {}", ec.message()));
      pause.expires_after(ACCEPT_PAUSE);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    boost::system::error_code peer_ec;
    const tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;
    if (!same_user(socket, peer)) {
      log.warn(fmt::format("connection from {}:{} refused: it belongs to another user",
                           peer.address().to_string(), peer.port()));
      continue;
    }
    if (running->size() >= MAX_CONNECTIONS) {
      log.warn(fmt::format("{} clients connected: connection from {}:{} refused", MAX_CONNECTIONS,
                           peer.address().to_string(), peer.port()));
      continue;
    }
    const std::uint64_t id = next_id.fetch_add(1);
    auto shared = std::make_shared<Socket>(std::move(socket));
    auto mailbox = std::make_shared<Mailbox>(executor, id, lines);
    running->emplace(id, Running{shared, mailbox});
    asio::co_spawn(executor, connection(ConnectionInputs{shared, peer, id, requests, &workers}, mailbox),
                   logging::log_on_failure(log, "engine connection",
                                           [running, id, all_ended](std::exception_ptr) {
                                             running->erase(id);
                                             if (running->empty()) all_ended->cancel();
                                           }));
  }
  const bool engine_gone = *gone_flag;
  log.info("engine gone, socket closed");
  boost::system::error_code ignored;
  listener.close(ignored);
  signals.cancel(ignored);

  // Each connection writes what is still queued for it and ends by itself; those still
  // running after the wind-down are cancelled.
  if (!running->empty()) {
    all_ended->expires_after(WIND_DOWN);
    co_await all_ended->async_wait(asio::as_tuple(asio::use_awaitable));
  }
  for (auto& [id, connection] : *running) {
    connection.mailbox->cancel();
    connection.socket->close(ignored);
  }
  while (!running->empty()) {
    all_ended->expires_at(asio::steady_timer::time_point::max());
    co_await all_ended->async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return engine_gone;
}

int run(std::uint16_t port) {
  log.info(fmt::format("engine starting, pid {}", ::getpid()));
  allow_files_for_connections();
  asio::io_context io(1);
  tcp::acceptor listener(io);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  listener.open(endpoint.protocol(), ec);
  if (!ec) listener.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) listener.bind(endpoint, ec);
  if (!ec) listener.listen(128, ec);
  if (ec == asio::error::address_in_use) {
    log.warn(fmt::format("port {} is taken by another engine, exiting", port));
    return EXIT_PORT_TAKEN;
  }
  if (ec) {
    log.error(fmt::format("engine cannot listen on port {}: {}", port, ec.message()));
    return EXIT_FAILED;
  }
  listener.non_blocking(true, ec);
  if (ec) {
    log.error(fmt::format("engine socket: {}", ec.message()));
    return EXIT_FAILED;
  }

  asio::thread_pool workers(WORKERS);
  std::optional<owner::Engine> engine;
  try {
    engine.emplace(owner::spawn());
  } catch (const std::exception& e) {
    log.error(fmt::format("the engine cannot start: {}", e.what()));
    return EXIT_FAILED;
  }
  log.info(fmt::format("engine listening on 127.0.0.1:{}", port));

  bool served = false;
  asio::co_spawn(io, serve(listener, engine->requests, engine->frames, workers),
                 logging::log_on_failure(log, "engine socket", [&](std::exception_ptr error, bool result) {
                   served = !error && result;
                   // The engine thread is then asked to stop, as when the listener was refused.
                   if (!served) shut_down(engine->requests);
                 }));
  // Every command and its answer wait for this thread's turn; on busy cores, a shorter one comes
  // sooner.
  audio::ask_short_turns();
  io.run();

  engine->thread.join();
  int code = served ? EXIT_STOPPED : EXIT_FAILED;
  if (engine->failed->load()) {
    log.error("the engine thread panicked");
    code = EXIT_FAILED;
  }
  engine.reset();
  workers.join();
  return code;
}

}  // namespace engine::server
