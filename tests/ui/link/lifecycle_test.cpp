// The connection task against a scripted engine on a virtual clock: back-off between
// attempts, when an engine is started, Stop, Restart and an engine of another build.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/proto/version.hpp"
#include "src/ui/link/session.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/ui/link/window.hpp"
#include "vdom/async.hpp"

namespace {

using namespace std::chrono_literals;
using link_test::Window;
using test_support::FakeEngine;
namespace ls = ui::link::link_state;

constexpr const char* LOST = "Engine lost: reconnecting…";

// The number travels in the run status, so the window's copy of the State tells which connection
// it came from.
proto::State numbered(int n) {
  proto::State s;
  s.run.status = "connection " + std::to_string(n);
  return s;
}

bool copy_says(const Window& w, int n) {
  // The copy is empty until a first State has arrived, so it is tested before it is read.
  return *w.mirror().state && (*w.mirror().state)->run.status == numbered(n).run.status;
}

// Owns the receiver and shares the result, so neither depends on the test's locals while it is
// suspended. When nothing is received the result stays empty, which the tests tell apart from a
// Stop that was answered.
vdom::Task<void> keep(vdom::OneShotReceiver<ui::link::StopResult> rx,
                      std::shared_ptr<std::optional<ui::link::StopResult>> into) {
  auto got = co_await vdom::recv(rx);
  if (got) *into = std::move(*got);
}

TEST(Lifecycle, ShortConnectionsAreRetriedAtTheBackOffScheduleWithoutStartingAnEngine) {
  FakeEngine fake(test_support::greeting(numbered(1)));
  fake.set_drop_after_greeting(true);
  int starts = 0;
  Window w({.port = fake.port(), .start_engine = [&] { ++starts; }});
  int n = 1;
  // The pause doubles from 500 ms and is capped at 5 s, where the next doubling would give 8 s.
  // Each connection here delivers a State before it drops, and that alone must not set the pause
  // back to 500 ms.
  for (auto pause : {500ms, 1000ms, 2000ms, 4000ms, 5000ms, 5000ms}) {
    // The connection was live (its State is the copy) and is gone: the task sleeps.
    ASSERT_TRUE(w.until([&] {
      return copy_says(w, n) && w.mirror().link.peek() == ui::link::Link(ls::Connecting{});
    })) << n;
    EXPECT_EQ(w.mirror().run.peek().status, LOST);
    // Changed while the task sleeps, before the clock moves, so the next connection is sure to
    // carry the new number.
    fake.set_greeting(test_support::greeting(numbered(++n)));
    const auto count = fake.connections();
    // One millisecond short of the pause must bring no attempt; the last one, added below, must
    // bring it.
    w.advance(pause - 1ms);
    EXPECT_EQ(fake.connections(), count) << "attempt before its pause of " << pause.count() << " ms";
    w.advance(1ms);
    ASSERT_TRUE(w.until([&] { return fake.connections() == count + 1; }));
  }
  // The pauses add up to 17.5 s, more than the 15 s after which a lost engine may be started, but
  // something answered each attempt.
  EXPECT_EQ(starts, 0);
}

// A peer on the engine's port that sends its hello a byte at a time: the window renders at
// once, and the greeting gives up at the hello's deadline without starting an engine.
TEST(Lifecycle, APeerThatTricklesItsHelloHoldsUpNeitherTheFirstRenderNorTheLink) {
  FakeEngine fake(test_support::hello_line(proto::protocol_version, ui::link::engine_mtime()));
  fake.set_trickle(0, 150ms);
  int starts = 0;
  link_test::log_capture().take();
  // Measured on the real clock, because the greeting's deadlines run in real time and not on the
  // window's virtual clock.
  const auto start = std::chrono::steady_clock::now();
  Window w({.port = fake.port(), .start_engine = [&] { ++starts; }});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms) << "the first render waited for the greeting";
  EXPECT_EQ(w.mirror().link.peek(), ui::link::Link(ls::Connecting{}));
  // Each call empties the log, so a warning is seen once; that is enough, as the wait ends at the
  // first one.
  const auto gave_up = [] {
    for (const auto& e : link_test::log_capture().take())
      if (e.level == spdlog::level::warn && e.message.starts_with("engine: ")) return true;
    return false;
  };
  ASSERT_TRUE(w.until(gave_up, 4s)) << "the greeting never gave up";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  EXPECT_EQ(starts, 0) << "something answered: no engine is started";
}

TEST(Lifecycle, StopShutsTheEngineDownAndStartsNothingUntilStart) {
  // Held by pointer so that the test can destroy it midway and leave its port with nothing
  // listening.
  auto fake = std::make_unique<FakeEngine>(test_support::greeting());
  int starts = 0;
  Window w({.port = fake->port(), .start_engine = [&] { ++starts; }});
  auto [tx, rx] = vdom::oneshot<ui::link::StopResult>();
  auto done = std::make_shared<std::optional<ui::link::StopResult>>();
  w.harness.executor.spawn(keep(std::move(rx), done));
  ui::link::request(ui::link::req::Stop{std::move(tx)});
  ASSERT_TRUE(w.until([&] { return done->has_value(); }));
  // The first star reaches the optional and the second the result in it, so this checks that the
  // Stop succeeded and not merely that it was answered.
  EXPECT_TRUE(**done);
  EXPECT_EQ(fake->received(), std::vector<std::string>{"Shutdown"});
  EXPECT_EQ(w.mirror().link.peek(), ui::link::Link(ls::Stopped{}));
  EXPECT_EQ(w.mirror().run.peek().status, "Engine stopped");
  EXPECT_FALSE(ui::link::connected());

  // With the port now refusing connections, a task still trying would start an engine; 20 s of
  // clock goes past the 15 s rule, so the count staying at 0 shows the Stop holds.
  fake.reset();
  for (int i = 0; i < 20; ++i) w.advance(1s);
  EXPECT_EQ(starts, 0);
  ui::link::request(ui::link::req::Start{});
  // Connect attempts take real time on the pool: the clock moves on while they run.
  ASSERT_TRUE(w.until([&] {
    w.advance(100ms);
    return starts == 1;
  }));
  EXPECT_EQ(w.mirror().run.peek().status, "Starting the engine…");
}

TEST(Lifecycle, LostEngineIsNotStartedWithinFifteenSeconds) {
  auto fake = std::make_unique<FakeEngine>(test_support::greeting());
  int starts = 0;
  Window w({.port = fake->port(), .start_engine = [&] { ++starts; }});
  ASSERT_TRUE(w.live());
  fake.reset();
  ASSERT_TRUE(w.until([&] { return w.mirror().run.peek().status == LOST; }));
  for (int i = 0; i < 15; ++i) {
    w.advance(1s);
    // The condition never holds: this only gives the window 5 ms of real time per step, so that
    // connect attempts on the pool can finish before the clock moves again.
    w.until([] { return false; }, 5ms);
  }
  // 15 steps of 1 s have passed since the loss was shown and no engine may have been started yet;
  // the loop below goes on in steps of 100 ms until one is.
  EXPECT_EQ(starts, 0);
  ASSERT_TRUE(w.until([&] {
    w.advance(100ms);
    return starts == 1;
  }));
}

TEST(Lifecycle, AnotherProtocolIsShownUntilRestartShutsItDownAndStartsThisBuild) {
  // One version lower but with a later file time: unusable by protocol, and reported as the newer
  // of the two.
  auto fake = std::make_unique<FakeEngine>(
      test_support::hello_line(proto::protocol_version - 1, ui::link::engine_mtime() + 1) +
      test_support::state_line({}));
  int starts = 0;
  Window w({.port = fake->port(), .start_engine = [&] { ++starts; }});
  const auto& m = w.mirror();
  ASSERT_TRUE(w.until([&] { return std::holds_alternative<ls::AnotherBuild>(m.link.peek()); }));
  EXPECT_EQ(m.link.peek(), ui::link::Link(ls::AnotherBuild{"protocol 8, this window 9", true}));
  EXPECT_EQ(m.run.peek().status, "The engine is another build: restart it (Engine menu)");
  EXPECT_FALSE(ui::link::connected());

  ui::link::request(ui::link::req::Restart{});
  // The test does not advance the clock here: a start the user asked for does not wait out the 15
  // s that follow a loss.
  ASSERT_TRUE(w.until([&] { return starts == 1; }));
  EXPECT_EQ(fake->received(), std::vector<std::string>{"Shutdown"});
  // Still the first connection, so the Shutdown went over the one kept open to the unusable engine
  // and not over a new one.
  EXPECT_EQ(fake->connections(), 1u);
  EXPECT_EQ(m.run.peek().status, "Starting the engine…");
}

TEST(Lifecycle, UnreadableLinesLeaveTheEngineShownAsAnotherBuild) {
  // The first line has the form of a message but holds a byte that is not valid UTF-8; the second
  // is no message at all. Both must end the same way.
  for (std::string line : {"Delta(ack:0,delta:Notice(\"\xff\"))\n", "garbage\n"}) {
    FakeEngine fake(test_support::greeting());
    int starts = 0;
    Window w({.port = fake.port(), .start_engine = [&] { ++starts; }});
    // The window has to be live first, or the bad line could be met by the handshake instead of
    // the session.
    ASSERT_TRUE(w.live());
    fake.send(line);
    ASSERT_TRUE(w.until([&] { return std::holds_alternative<ls::AnotherBuild>(w.mirror().link.peek()); }));
    EXPECT_TRUE(
        std::get<ls::AnotherBuild>(w.mirror().link.peek()).detail.starts_with("an unreadable message ("));
    // The engine closing the connection ends the wait.
    fake.close();
    ASSERT_TRUE(w.until([&] { return w.mirror().run.peek().status == LOST; }));
  }
}

// A port nothing listens on for now, for an engine that comes up later.
std::uint16_t free_port() {
  FakeEngine probe("");
  // The port is read before the probe is destroyed, and its destruction on return is what leaves
  // the port unused.
  return probe.port();
}

TEST(Lifecycle, RequestsWhileDisconnectedAreCarriedToTheNextConnection) {
  const auto port = free_port();
  int starts = 0;
  Window w({.port = port, .start_engine = [&] { ++starts; }});
  // A refused first attempt starts an engine at once; the later starts are counted on from this
  // one.
  ASSERT_TRUE(w.until([&] { return starts == 1; }));  // nothing answered the first attempt
  const auto& m = w.mirror();

  // A Stop waits for the next engine; a Start cancels it and fires its signal at once.
  auto [first_tx, first_rx] = vdom::oneshot<ui::link::StopResult>();
  auto first = std::make_shared<std::optional<ui::link::StopResult>>();
  w.harness.executor.spawn(keep(std::move(first_rx), first));
  ui::link::request(ui::link::req::Stop{std::move(first_tx)});
  ASSERT_TRUE(w.until([&] {
    w.advance(100ms);
    return m.run.peek().status == "Engine stopped";
  }));
  // No engine has confirmed a shutdown yet, so the waiter is still held although the status
  // already says stopped.
  EXPECT_FALSE(first->has_value());
  ui::link::request(ui::link::req::Start{});
  ASSERT_TRUE(w.until([&] {
    w.advance(100ms);
    return first->has_value() && starts == 2;
  }));

  // A Restart carried to an engine of this build goes live without shutting it down.
  ui::link::request(ui::link::req::Restart{});
  // Comes up on the same port only after the Restart was requested, so the request has to be
  // carried across to this connection.
  FakeEngine same(test_support::greeting(), port);
  ASSERT_TRUE(w.until([&] {
    w.advance(100ms);
    return std::holds_alternative<ls::Connected>(m.link.peek());
  }));
  EXPECT_TRUE(same.received().empty());

  // Stopped by another client, then a Stop carried to the engine's next connection shuts it
  // down as soon as it is up.
  same.send(test_support::delta_line(0, proto::delta::Stopping{}));
  same.close();
  ASSERT_TRUE(w.until([&] { return m.link.peek() == ui::link::Link(ls::Stopped{}); }));
  auto [tx, rx] = vdom::oneshot<ui::link::StopResult>();
  auto done = std::make_shared<std::optional<ui::link::StopResult>>();
  w.harness.executor.spawn(keep(std::move(rx), done));
  ui::link::request(ui::link::req::Stop{std::move(tx)});
  ASSERT_TRUE(w.until([&] {
    w.advance(100ms);
    return done->has_value();
  }));
  EXPECT_TRUE(**done);
  // Nothing had been received before, so this single Shutdown belongs to the carried Stop.
  EXPECT_EQ(same.received(), std::vector<std::string>{"Shutdown"});
  EXPECT_EQ(m.run.peek().status, "Engine stopped");
  EXPECT_EQ(starts, 2);
}

// Runs the wait on an unusable engine directly, without the connection task around it. The queue,
// the carried request and the result are references, so the caller must keep them alive until the
// result is set.
vdom::Task<void> wait_on(ui::link::SharedStream stream, ui::link::Engine mirror,
                         ui::link::FramesSender frames, ui::link::RequestReceiver& queue,
                         std::optional<ui::link::Pending>& carried,
                         std::optional<ui::link::SessionResult>& out) {
  auto wait = ui::link::incompatible(ui::link::reader(stream, ""), stream, mirror, frames, queue, carried,
                                     "protocol 8, this window 9", false);
  out = co_await std::move(wait);
}

TEST(Lifecycle, AStopWhoseShutdownCannotBeWrittenIsUnconfirmed) {
  // Serves only the window's own connection; the session under test talks over the socket pair
  // below.
  FakeEngine fake(test_support::greeting());
  int starts = 0;
  Window w({.port = fake.port(), .start_engine = [&] { ++starts; }});
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto ours = std::make_shared<ui::link::Stream>(fds[0]);
  ::close(fds[1]);  // the engine is gone: the Shutdown line cannot be written

  auto [tx, rx] = vdom::oneshot<ui::link::StopResult>();
  auto done = std::make_shared<std::optional<ui::link::StopResult>>();
  w.harness.executor.spawn(keep(std::move(rx), done));
  // The Stop is already carried when the wait begins, so it is handled without any request
  // arriving on the queue.
  std::optional<ui::link::Pending> carried = ui::link::Pending{ui::link::req::Stop{std::move(tx)}};
  auto [frames, frames_rx] = channel::latest(proto::Frames{});
  auto [queue_tx, queue] = vdom::queue<ui::link::Req>();
  std::optional<ui::link::SessionResult> result;
  w.harness.executor.spawn(wait_on(ours, w.mirror(), frames, queue, carried, result));
  ASSERT_TRUE(w.until([&] { return result.has_value() && done->has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), std::errc::broken_pipe);
  // The write error ends the session, yet the one who asked for the Stop still gets an answer:
  // that the shutdown could not be confirmed.
  EXPECT_EQ(**done, std::unexpected(std::string("unconfirmed")));
}

}  // namespace
