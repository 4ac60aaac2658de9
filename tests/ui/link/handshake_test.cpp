// Opening the engine connection against a scripted engine: what the window concludes from the
// first two lines, and the reader that hands the rest on.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "src/proto/framing.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/proto/version.hpp"
#include "src/ui/link/connect.hpp"
#include "src/ui/link/reader.hpp"
#include "src/ui/link/spawn_engine.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/ui/link/window.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeEngine;
using test_support::hello_line;
using test_support::state_line;

// The raw hello and the expected details below spell out 9 and 8, so those cases hold only while
// this is 9; a new protocol version means editing them too.
const std::uint32_t V = proto::protocol_version;
// The line limit the tests read with: the engine's 64 MiB would cost each case that much.
constexpr std::size_t LONGEST = std::size_t{1} << 20;

// Empties the whole capture and keeps only the warnings, so entries of other levels are lost and a
// second call sees only what was logged since the first.
std::vector<test_support::LogEvent> warnings() {
  std::vector<test_support::LogEvent> out;
  for (auto& e : link_test::log_capture().take())
    if (e.level == spdlog::level::warn) out.push_back(e);
  return out;
}

TEST(Handshake, EnginesThisWindowCannotUseAreAnotherProtocol) {
  // Whether the other engine is newer is judged by its file time against this one, not by its
  // protocol: both version 8 cases below differ only in being one above or one below it.
  const auto own = ui::link::engine_mtime();
  struct Case {
    std::string greeting;
    std::string detail;  // its start
    bool engine_newer;
  };
  const std::string long_line(LONGEST, 'a');
  // The second case sends no state, as a hello of another version settles the result. An
  // unreadable hello yields no file time, so the engine does not count as newer; an unreadable
  // state after a good hello still does by the hello's time. The last case is one byte over the
  // limit with no line feed, and must fail without waiting for one.
  const Case cases[] = {
      {hello_line(V - 1, own + 1) + state_line({}), "protocol 8, this window 9", true},
      {hello_line(V - 1, own - 1), "protocol 8, this window 9", false},
      {"garbage\n", "an unreadable hello (", false},
      {"Hello((version:9,exe_mtime:0,pid:1,note:\"\xff\"))\n", "an unreadable hello (", false},
      {hello_line(V, own + 1) + "garbage\n", "an unreadable state (", true},
      // Exactly the limit before the line feed is read whole, so it is unreadable, not too long.
      {long_line + "\n", "an unreadable hello (", false},
      {long_line + "a", "a line over 1 MiB", false},
  };
  link_test::log_capture().take();
  for (const auto& c : cases) {
    FakeEngine fake(c.greeting);
    auto got = ui::link::connect(fake.port(), LONGEST);
    ASSERT_TRUE(got) << c.detail;
    const auto* other = std::get_if<ui::link::greeted::OtherProtocol>(&*got);
    ASSERT_TRUE(other) << c.detail;
    // Only the start is compared, because what follows the opening parenthesis is the parser's own
    // wording.
    EXPECT_TRUE(other->detail.starts_with(c.detail)) << other->detail;
    EXPECT_EQ(other->engine_newer, c.engine_newer) << c.detail;
  }
  // Another protocol is a result for the caller to show, not a failure, so none of the cases may
  // warn.
  EXPECT_TRUE(warnings().empty());
}

TEST(Handshake, FailuresAfterTheConnectionOpenedAreAnsweredAndLogged) {
  struct Case {
    std::string greeting;
    bool drop;
    std::string logged;
  };
  // A line that parses but is of the wrong kind fails the handshake, unlike an unreadable one,
  // which makes the engine another protocol. Where drop is false the connection stays open, so the
  // failure must come from the line itself and not from the close.
  const Case cases[] = {
      {state_line({}), false, "engine: no hello"},
      {hello_line(V, 0), true, "engine: closed before the state"},
      {hello_line(V, 0) + hello_line(V, 0), false, "engine: no state"},
      // A hello that would parse but ends without a line feed.
      {hello_line(V, 0).substr(0, hello_line(V, 0).size() - 1), true, "engine: closed before the hello"},
      {"", true, "engine: closed before the hello"},
  };
  link_test::log_capture().take();
  for (const auto& c : cases) {
    FakeEngine fake(c.greeting);
    fake.set_drop_after_greeting(c.drop);
    auto got = ui::link::connect(fake.port());
    ASSERT_FALSE(got) << c.logged;
    EXPECT_TRUE(got.error().answered) << c.logged;
    // Comparing the whole list demands exactly one warning per case, and taking it leaves the
    // capture empty for the next.
    EXPECT_EQ(warnings(), std::vector{test_support::logged<link_test::Names>(spdlog::level::warn, c.logged)});
  }
}

TEST(Handshake, NothingListeningIsNotAnsweredAndSilentEnginesTimeOut) {
  std::uint16_t port;
  {
    // Lives only long enough to be given a port; once the block ends nothing listens there, so the
    // connect below is refused.
    FakeEngine gone("");
    port = gone.port();
  }
  link_test::log_capture().take();
  auto got = ui::link::connect(port);
  ASSERT_FALSE(got);
  EXPECT_FALSE(got.error().answered);
  EXPECT_TRUE(link_test::log_capture().take().empty());

  // An empty greeting on a connection that stays open: only the hello's time limit can end this
  // attempt.
  FakeEngine silent("");
  const auto start = std::chrono::steady_clock::now();
  got = ui::link::connect(silent.port());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().answered);
  // The hello's limit is 2 s; 100 ms of slack below it allows for timer rounding, and the upper
  // bound for a loaded machine.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4s);
  const auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].message.starts_with("engine: ")) << logged[0].message;
}

// The hello has 2 s, the state 5 s after it, however the bytes are spread over that time.
TEST(Handshake, APeerThatTricklesItsGreetingGivesUpAtTheLineDeadline) {
  struct Case {
    std::string what;
    std::size_t at_once;  // bytes of the greeting sent at once
    std::chrono::milliseconds limit;
  };
  const std::string hello = hello_line(V, 0);
  // With nothing sent at once the hello itself runs out of time. With the whole hello sent at once
  // its deadline is met, and the slow state then meets its own.
  const Case cases[] = {{"the hello", 0, 2s}, {"the state", hello.size(), 5s}};
  for (const auto& c : cases) {
    FakeEngine fake(hello + state_line({}));
    // At a byte every 150 ms about 13 bytes arrive in 2 s and 33 in 5 s, too few for either line.
    // A timeout counted afresh from each read would never expire here; the bounds on the time
    // taken show that the limit covers the whole line.
    fake.set_trickle(c.at_once, 150ms);
    link_test::log_capture().take();
    const auto start = std::chrono::steady_clock::now();
    auto got = ui::link::connect(fake.port());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got) << c.what;
    EXPECT_TRUE(got.error().answered) << c.what;
    EXPECT_GE(took, c.limit - 100ms) << c.what;
    EXPECT_LT(took, c.limit + 1s) << c.what;
    const auto logged = warnings();
    ASSERT_EQ(logged.size(), 1u) << c.what;
    EXPECT_TRUE(logged[0].message.starts_with("engine: ")) << logged[0].message;
  }
}

TEST(Handshake, ReadyEnginesKeepWhatArrivedPastTheState) {
  proto::State state;
  state.file.name = "Hall";
  const std::string third = test_support::delta_line(0, proto::delta::Notice{"third"});
  for (const bool same : {true, false}) {
    // Seven above this build's file time makes the engine another, newer build; as its protocol is
    // the same, it is still ready for use.
    const auto mtime = ui::link::engine_mtime() + (same ? 0 : 7);
    FakeEngine fake(hello_line(V, mtime, 99) + state_line(state) + third);
    link_test::log_capture().take();
    auto got = ui::link::connect(fake.port());
    ASSERT_TRUE(got);
    auto* ready = std::get_if<ui::link::greeted::Ready>(&*got);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->pid, 99u);
    EXPECT_EQ(ready->another_build, !same);
    EXPECT_EQ(ready->engine_newer, !same);
    EXPECT_EQ(ready->state, state);
    // The session that takes the connection logs it, not the handshake.
    EXPECT_TRUE(link_test::log_capture().take().empty());

    // Whatever the handshake read past the State comes first, then the socket's bytes.
    const std::string fourth = test_support::delta_line(0, proto::delta::Notice{"fourth"});
    // Sent after the handshake has returned, so it can reach the reader only through the socket
    // and never through the leftover bytes.
    fake.send(fourth);
    vdom::VirtualClock clock;
    vdom::Executor ex(clock);
    auto rd = ui::link::reader(ready->stream, std::move(ready->leftover));
    std::vector<std::string> lines;
    // The lambda captures nothing and takes references instead: captures would die with the
    // temporary lambda while the coroutine is still suspended.
    ex.spawn([](ui::link::Reader& r, std::vector<std::string>& out) -> vdom::Task<void> {
      for (;;) {
        auto next = r.next();
        auto in = co_await std::move(next);
        auto* line = std::get_if<ui::link::incoming::Line>(&in);
        if (!line) co_return;
        out.push_back(line->text);
      }
    }(*rd, lines));
    // The socket delivers in real time, so the executor is run again on each poll until both lines
    // are in.
    ASSERT_TRUE(test_support::eventually([&] {
      ex.run_ready();
      return lines.size() == 2;
    }));
    EXPECT_EQ(lines, (std::vector<std::string>{third, fourth}));
  }
}

// The session's reader: a line of the limit passes, one byte more is an error of invalid
// data, after which only the end of the stream is reported.
TEST(Reader, LinesOverTheLimitFailAndTheStreamIsReadToItsEnd) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto ours = std::make_shared<ui::link::Stream>(fds[0]);
  ui::link::Stream theirs(fds[1]);
  vdom::VirtualClock clock;
  vdom::Executor ex(clock);
  std::vector<ui::link::Incoming> got;
  // The leftover is a complete line, which must come out before anything from the socket.
  auto rd = ui::link::reader(ours, "ab\n", LONGEST);
  ex.spawn([](ui::link::Reader& r, std::vector<ui::link::Incoming>& out) -> vdom::Task<void> {
    for (;;) {
      auto next = r.next();
      // The closing entry is stored before the loop ends, since the wait below looks for it at the
      // back of the list.
      out.push_back(co_await std::move(next));
      if (std::holds_alternative<ui::link::incoming::Closed>(out.back())) co_return;
    }
  }(*rd, got));
  // Writes from a thread of its own: lines of 1 MiB can fill the socket's buffer and block the
  // writer until the reader drains it, and the reader only moves on when this thread runs the
  // executor.
  std::thread writer([&] {
    (void)theirs.write_all(std::string(LONGEST, 'x') + "\n");
    (void)theirs.write_all(std::string(LONGEST + 1, 'y') + "more\n");
    theirs.shut_write();
  });
  ASSERT_TRUE(test_support::eventually([&] {
    ex.run_ready();
    return !got.empty() && std::holds_alternative<ui::link::incoming::Closed>(got.back());
  }));
  writer.join();
  // The leftover line, the line of the limit, one failure and the close. The rest of the overlong
  // line, with its "more", adds no entry.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::get<ui::link::incoming::Line>(got[0]).text, "ab\n");
  // The limit counts the bytes before the line feed, while the text handed on includes it.
  EXPECT_EQ(std::get<ui::link::incoming::Line>(got[1]).text.size(), LONGEST + 1);
  const auto& failed = std::get<ui::link::incoming::Failed>(got[2]);
  EXPECT_EQ(failed.error, std::errc::bad_message);
  EXPECT_EQ(failed.error.message(), "a line over 1 MiB");
}

}  // namespace
