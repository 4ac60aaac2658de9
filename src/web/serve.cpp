/*
 * Runs the web server from process start to exit code. The calling thread builds two io_contexts,
 * one for the accept loop and its sessions and one for blocking work, then sleeps on a future
 * until the server coroutine ends. That coroutine binds the port, fills the record that sessions
 * share, and hands each accepted socket to a session spawned on a strand of its own. Its result
 * travels back through a promise to become the return value of run().
 */
#include "src/web/serve.hpp"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/std.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/engine/client/endpoint.hpp"
#include "src/logging/guard.hpp"
#include "src/logging/logging.hpp"
#include "src/logging/quoted.hpp"
#include "src/web/beacon.hpp"
#include "src/web/connections.hpp"
#include "src/web/ports.hpp"
#include "src/web/session.hpp"
#include "src/web/token.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

using namespace std::chrono_literals;

const logging::Module log{"web"};

constexpr int WORKERS = 2;
constexpr int BLOCKING_THREADS = 4;
constexpr int RETRIES = 10;
constexpr auto RETRY_PAUSE = 300ms;
constexpr int PAGE_SEARCH_PATHS = 7;
// The utility class's counterpart: a niceness that leaves the measurement's threads ahead.
constexpr int UTILITY_NICE = 10;
constexpr auto STDIN_CHECK = 200ms;

// Reads and discards standard input; its end ends the process at once with code 0.
void watch_stdin(const std::stop_token& stop) {
  char buffer[4096];
  while (!stop.stop_requested()) {
    // The timeout lets the loop see a stop request within 200 ms; a plain read could block for
    // good and hang the join in the watcher's destructor.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(STDIN_CHECK).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ::_exit(0);
    if (n == 0) continue;
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A closed pipe also makes poll return a positive count, and the read then gives 0. _exit runs
    // no destructors, so nothing waits for the runtimes' threads.
    if (got <= 0) ::_exit(0);
  }
}

asio::awaitable<std::optional<tcp::acceptor>> bind() {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer pause(executor);
  for (int attempt = 0;; ++attempt) {
    // A new acceptor for each attempt, so nothing is left open from the failed one. Once a step
    // fails, the later ones are skipped and its error is the one logged.
    tcp::acceptor acceptor(executor);
    boost::system::error_code error;
    acceptor.open(tcp::v4(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), PAGE_PORT), error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) co_return std::move(acceptor);
    // Attempts 0 to 10 make eleven tries with ten pauses of 300 ms, so a taken port is given up
    // after about 3 s.
    if (attempt == RETRIES) {
      log.error(fmt::format("web: port {} unavailable ({})", PAGE_PORT, error.message()));
      co_return std::nullopt;
    }
    if (attempt == 0)
      log.warn(fmt::format("web: port {} unavailable ({}), retrying", PAGE_PORT, error.message()));
    pause.expires_after(RETRY_PAUSE);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// Runs `context` until it is stopped. A handler that throws (a failure logger that finds no
// memory, say) would leave run() and end the thread's function, and with it the process; the
// thread serves on instead.
void serve_until_stopped(asio::io_context& context) {
  for (;;) {
    try {
      // After an exception the context is not stopped, so run() may be called again without
      // restart().
      context.run();
      return;
    } catch (...) {
      try {
        log.error("web: a task on the runtime failed; its thread goes on");
      } catch (...) {
      }
    }
  }
}

struct StopOnExit {
  asio::io_context& runtime;
  asio::io_context& blocking;
  ~StopOnExit() {
    runtime.stop();
    blocking.stop();
  }
};

}  // namespace

asio::awaitable<int> serve(asio::any_io_executor blocking) {
  auto acceptor = co_await bind();
  if (!acceptor) co_return 3;

  Web web;
  web.page_dir = find_page();
  web.engine_addr = tcp::endpoint(asio::ip::address_v4::loopback(), engine::client::PORT);
  web.shared = std::make_shared<Shared>(Clock::now());
  web.blocking = blocking;
  // A missing token does not end the server: pages are still served, while upgrade() answers
  // browsers asking for the WebSocket with 503.
  web.shared->token = pairing_token();
  if (!web.shared->token)
    log.error(fmt::format("web: no pairing token, no browser is admitted: {}", web.shared->token.error()));

  const auto executor = co_await asio::this_coro::executor;
  if (web.page_dir) {
    log.info(fmt::format("web: serving {} on port {}", logging::quoted(web.page_dir->native()), PAGE_PORT));
    asio::co_spawn(executor, announce(blocking), logging::log_on_failure(log, "web: the beacon"));
  } else {
    log.warn("web: no page found (KV_WEB_DIR, Resources/web): serving none");
  }

  Connections connections(connection_cap(), MOST_PER_ADDRESS);
  for (;;) {
    // Two threads run this context, so each connection gets a strand: the accepted socket carries
    // it as its executor, and the session spawned there never runs on both threads at once.
    auto strand = asio::make_strand(executor);
    auto [error, socket] = co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (error) {
      log.error(fmt::format("web: {}", error.message()));
      co_return 1;
    }
    take_connection(std::move(socket), connections, web);
  }
}

void take_connection(tcp::socket socket, Connections& connections, const Web& web) {
  // The session's edge: what fails here ends this connection, never the remote.
  logging::guarded(log, "web: taking a connection", [&] {
    boost::system::error_code ignored;
    const auto peer = socket.remote_endpoint(ignored);
    if (ignored) return;  // gone already
    // to_v4() throws for an IPv6 address; it fits here because bind() opens the acceptor for IPv4
    // only.
    auto ticket = connections.admit(peer.address().to_v4());
    if (!ticket) {
      web.shared->refusals.note(ticket.error(), Clock::now());
      return;  // the socket closes here
    }
    socket.set_option(tcp::no_delay(true), ignored);
    // Fetched before the co_spawn call, whose arguments may be evaluated in any order: the socket
    // could already have been moved into the stream.
    const auto executor = socket.get_executor();
    // The ticket counts the connection until its session ends.
    asio::co_spawn(executor, session(beast::tcp_stream(std::move(socket)), web),
                   logging::log_on_failure(log, "web: a session", [held = std::move(*ticket)](std::exception_ptr) {}));
  });
}

Shared::Shared(Clock::time_point now) {
  default_bucket.bucket = Bucket::full(20, 100, now);
  import_bucket.bucket = Bucket::full(0.5, 1, now);
  start_bucket.bucket = Bucket::full(4, 4, now);
  // upgrade() takes 1 from this bucket for each connect that presents the right token; when the
  // take fails, the browser gets 503.
  connect_bucket.bucket = Bucket::full(5, 16, now);
}

// On Linux a niceness belongs to a single thread, so each thread must make this call for itself. A
// failure is ignored and leaves the thread at its old priority.
void below_the_measurement() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), UTILITY_NICE); }

std::optional<std::filesystem::path> find_page() {
  // An empty value counts as unset: it would serve the working folder.
  if (const char* dir = std::getenv("KV_WEB_DIR"); dir != nullptr && *dir != '\0')
    return std::filesystem::path(dir);
  std::error_code error;
  // This is the path of the executable itself, not its folder, so the first of the seven rounds
  // looks beneath the file and the other six cover its ancestors. For /opt/app/bin/kv the rounds
  // try that path, /opt/app/bin, /opt/app, /opt and /, then stop.
  std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  for (int i = 0; i < PAGE_SEARCH_PATHS; ++i) {
    for (const char* candidate : {"Resources/web", "web"}) {
      const auto folder = at / candidate;
      // With the error_code overload a folder that is missing or unreadable counts as no match
      // instead of throwing.
      if (std::filesystem::is_regular_file(folder / "index.html", error)) return folder;
    }
    if (!at.has_relative_path()) break;  // the root
    at = at.parent_path();
  }
  return std::nullopt;
}

int run(int argc, char** argv) {
  // Holds no thread unless "--child" is given. Being declared outside the loop, it lives until
  // on_runtime() has returned; its destructor then requests the stop and joins.
  std::jthread watcher;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--child") {
      watcher = std::jthread(watch_stdin);
      break;
    }
  }
  return on_runtime(serve);
}

int on_runtime(const std::function<asio::awaitable<int>(asio::any_io_executor)>& body) {
  try {
    // Both contexts come before the threads, so they are destroyed after the threads that run them
    // have been joined.
    asio::io_context runtime(WORKERS);
    asio::io_context blocking;
    // Without the guards run() would return as soon as a context had nothing to do, and the
    // blocking threads could quit before their first job.
    auto keep_runtime = asio::make_work_guard(runtime);
    auto keep_blocking = asio::make_work_guard(blocking);
    std::vector<std::jthread> threads;
    // Declared after the threads, so it goes first: however this scope is left, the runtimes
    // stop before their threads are joined (the work guards would keep them running for ever).
    const StopOnExit stop_first{runtime, blocking};
    for (int i = 0; i < WORKERS; ++i) {
      threads.emplace_back([&runtime] {
        below_the_measurement();
        serve_until_stopped(runtime);
      });
    }
    // A slow page read holds one of these threads, not one of the two that serve every connection.
    for (int i = 0; i < BLOCKING_THREADS; ++i) {
      threads.emplace_back([&blocking] {
        below_the_measurement();
        serve_until_stopped(blocking);
      });
    }
    std::promise<int> ended;
    auto done = ended.get_future();
    asio::co_spawn(runtime, body(blocking.get_executor()),
                   logging::log_on_failure(log, "web: the server", [&ended](std::exception_ptr error, int code) {
                     // An exception that leaves the body becomes code 1; otherwise its own code,
                     // such as 3 from serve(), goes through unchanged.
                     ended.set_value(error ? 1 : code);
                   }));
    return done.get();
  } catch (const std::exception& error) {
    log.error(fmt::format("web: no runtime: {}", error.what()));
    return 1;
  }
}

}  // namespace web
