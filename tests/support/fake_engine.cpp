/*
 * Runs a scripted TCP peer on one background thread that drives an io_context. accept() takes
 * connections in a loop and spawns a serve() coroutine for each, which sends the greeting through
 * greet() and then reads lines until an error or a Shutdown it obeys. The test's thread changes
 * the script and reads the records under the mutex, while its sends and closes go through
 * on_thread(), since an asio socket must not be used from two threads at once. No coroutine holds
 * the mutex across a co_await.
 */
#include "tests/support/fake_engine.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "src/logging/logging.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/proto/version.hpp"
#include "src/ui/link/spawn_engine.hpp"

namespace test_support {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A coroutine of the fake engine that ends by an exception says so, so a test that then waits
// in vain shows why.
void report_failure(std::exception_ptr error) {
  // Asio hands over a null pointer when the coroutine ended normally.
  if (error)
    std::fprintf(stderr, "fake engine: a coroutine failed: %s\n", logging::exception_text(error).c_str());
}

}  // namespace

struct FakeEngine::Impl {
  // Declared first and so destroyed last: the acceptor and the sockets refer to it, and its
  // destructor frees the coroutines still suspended.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  mutable std::mutex m;
  std::string greeting;
  bool drop = false;
  bool ignore_shutdown = false;
  std::size_t trickle_at_once = 0;
  std::chrono::milliseconds trickle_every{0};
  std::size_t count = 0;
  std::shared_ptr<tcp::socket> newest;
  // Starts as an empty list, so received() has one to copy before the first connection.
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::jthread thread;

  // The greeting: `at_once` bytes, then the rest one byte per `every`.
  asio::awaitable<void> greet(tcp::socket& socket, std::string hello, std::size_t at_once,
                              std::chrono::milliseconds every, boost::system::error_code& ec) {
    // With 10 bytes, `at_once` 4 and `every` 5 ms, 4 bytes go at once and the other 6 follow
    // singly, 5 ms apart. An `at_once` above the size is cut to it, and then nothing trickles.
    const std::size_t first = every.count() > 0 ? std::min(at_once, hello.size()) : hello.size();
    co_await asio::async_write(socket, asio::buffer(hello.data(), first),
                               asio::redirect_error(asio::use_awaitable, ec));
    asio::steady_timer timer(io);
    for (std::size_t i = first; i < hello.size() && !ec; ++i) {
      timer.expires_after(every);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      co_await asio::async_write(socket, asio::buffer(hello.data() + i, 1),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket,
                              std::shared_ptr<std::vector<std::string>> got, std::string hello,
                              bool drop_now, std::size_t at_once, std::chrono::milliseconds every) {
    boost::system::error_code ec;
    co_await greet(*socket, std::move(hello), at_once, every, ec);
    // A dropped connection is never read from, so received() stays empty for it.
    if (drop_now || ec) {
      socket->close(ec);
      co_return;
    }
    std::string buffer;
    for (;;) {
      const std::size_t n = co_await asio::async_read_until(*socket, asio::dynamic_buffer(buffer), '\n',
                                                            asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // `n` counts up to and including the line feed, and the buffer may already hold part of the
      // next line: from "Ping\nShut" n is 5, the line is "Ping" and "Shut" stays for the next
      // read.
      std::string line = buffer.substr(0, n - 1);
      buffer.erase(0, n);
      bool ignore = false;
      {
        // The line is recorded before Shutdown is acted on, so received() shows that too. The flag
        // is read anew for each line, so a change also reaches connections already open.
        std::lock_guard lock(m);
        got->push_back(line);
        ignore = ignore_shutdown;
      }
      if (line == "Shutdown" && !ignore) {
        // An engine that shuts down stops listening first.
        acceptor.close(ec);
        const std::string stopping = delta_line(0, proto::delta::Stopping{});
        co_await asio::async_write(*socket, asio::buffer(stopping),
                                   asio::redirect_error(asio::use_awaitable, ec));
        socket->close(ec);
        co_return;
      }
    }
  }

  asio::awaitable<void> accept() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = std::make_shared<tcp::socket>(
          co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec)));
      if (ec) co_return;
      // Otherwise the kernel may hold back the single bytes of a trickled greeting and join them.
      socket->set_option(tcp::no_delay(true), ec);
      std::string hello;
      bool drop_now;
      std::size_t at_once;
      std::chrono::milliseconds every;
      // Each connection gets its own list: an older one still open goes on recording into its own,
      // which received() no longer shows.
      auto got = std::make_shared<std::vector<std::string>>();
      {
        // All in one lock, so a test that sees the new count also gets this connection's lines
        // from received(). The settings are copied, so later changes leave this greeting alone.
        std::lock_guard lock(m);
        ++count;
        newest = socket;
        lines = got;
        hello = greeting;
        drop_now = drop;
        at_once = trickle_at_once;
        every = trickle_every;
      }
      asio::co_spawn(io, serve(socket, got, std::move(hello), drop_now, at_once, every), report_failure);
    }
  }

  // Runs `f` on the server's thread and waits for it.
  template <class F>
  void on_thread(F f) {
    // The posted lambda refers to `f` and `done` on this stack, which the wait keeps alive. Called
    // on the server's own thread it would wait for itself forever, and the caller must not hold
    // `m`, as the functions passed here lock it.
    std::promise<void> done;
    asio::post(io, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }
};

FakeEngine::FakeEngine(std::string greeting, std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->greeting = std::move(greeting);
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(at.protocol());
  // Not inherited by the window's WebKit processes: a listener left open there would keep the
  // port after this engine goes and take the window's next connection.
  ::fcntl(impl_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  // Spawned before the thread starts, because run() returns at once when it has no work.
  asio::co_spawn(impl_->io, impl_->accept(), report_failure);
  impl_->thread = std::jthread([this] { impl_->io.run(); });
}

FakeEngine::~FakeEngine() {
  // The pending accept would otherwise keep run() going and the join waiting.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t FakeEngine::port() const { return impl_->acceptor.local_endpoint().port(); }

void FakeEngine::set_greeting(std::string greeting) {
  std::lock_guard lock(impl_->m);
  impl_->greeting = std::move(greeting);
}

void FakeEngine::set_drop_after_greeting(bool drop) {
  std::lock_guard lock(impl_->m);
  impl_->drop = drop;
}

void FakeEngine::set_ignore_shutdown(bool ignore) {
  std::lock_guard lock(impl_->m);
  impl_->ignore_shutdown = ignore;
}

void FakeEngine::set_trickle(std::size_t at_once, std::chrono::milliseconds every) {
  std::lock_guard lock(impl_->m);
  impl_->trickle_at_once = at_once;
  impl_->trickle_every = every;
}

std::size_t FakeEngine::connections() const {
  std::lock_guard lock(impl_->m);
  return impl_->count;
}

std::vector<std::string> FakeEngine::received() const {
  std::lock_guard lock(impl_->m);
  return *impl_->lines;
}

void FakeEngine::send(std::string bytes) {
  impl_->on_thread([&] {
    std::shared_ptr<tcp::socket> socket;
    {
      std::lock_guard lock(impl_->m);
      socket = impl_->newest;
    }
    boost::system::error_code ec;
    // A blocking write: the server's thread does nothing else until the kernel has taken all the
    // bytes. During a trickled greeting they land between its bytes. Without a connection, or on
    // an error, the call returns quietly.
    if (socket) asio::write(*socket, asio::buffer(bytes), ec);
  });
}

void FakeEngine::close() {
  impl_->on_thread([&] {
    std::lock_guard lock(impl_->m);
    boost::system::error_code ec;
    // The read pending in serve() then fails, which ends that coroutine.
    if (impl_->newest) impl_->newest->close(ec);
  });
}

std::string hello_line(std::uint32_t version, std::uint64_t exe_mtime, std::uint32_t pid) {
  return *proto::line(proto::ToUi{proto::to_ui::Hello{proto::Hello{version, exe_mtime, pid}}});
}

std::string state_line(const proto::State& state) {
  return *proto::line(proto::ToUi{proto::to_ui::State{state}});
}

std::string delta_line(std::uint32_t ack, proto::Delta delta) {
  return *proto::line(proto::ToUi{proto::to_ui::Delta{ack, std::move(delta)}});
}

std::string greeting(const proto::State& state) {
  return hello_line(proto::protocol_version, ui::link::engine_mtime()) + state_line(state);
}

}  // namespace test_support
