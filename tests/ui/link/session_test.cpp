// The live session through the connection hook against a scripted engine: the mirror takes
// the engine's State, commands go out as numbered lines, echoes of older commands never show.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/proto/version.hpp"
#include "src/ui/link/session.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/ui/link/window.hpp"

namespace {

using namespace std::chrono_literals;
using link_test::Window;
using test_support::delta_line;
using test_support::FakeEngine;

// Each test greets the window with two_sources() from a FakeEngine, waits until the link is live
// and then works both ends. Edits made through the mirror are read back from fake.received(), and
// delta lines sent by the fake must show in the mirror's cells. The number in a delta line is that
// of the window's own line it answers, or 0 when the change did not come from this window. until()
// runs the window's tasks while the sockets take real time, and flush() comes before a check that
// something was left out. The last test runs session() by hand on a dead socket.
constexpr const char* NOT_CONNECTED = "not connected to the engine: try again once it is back";

// The order matters: the tests take strip 0 as Main and strip 1 as Sub.
proto::State two_sources() {
  proto::State s;
  s.settings.device = "A";
  s.project.sources = {"Main", "Sub"};
  s.project.design.source_mut("Main");
  s.project.design.source_mut("Sub");
  s.file.name = "Hall";
  return s;
}

// Counts the starts instead of launching a process. The counter is held by pointer, so it must
// outlive the window.
ui::link::LinkOptions options_for(const FakeEngine& fake, int* starts) {
  return {.port = fake.port(), .start_engine = [starts] { ++*starts; }};
}

// Sends a notice and waits until the window has taken it: every line before it is handled.
void flush(Window& w, FakeEngine& fake) {
  // Taken before sending and compared by count, because each flush sends the same text. The ASSERT
  // below ends only this helper; the calling test goes on.
  const auto count = w.mirror().notice.peek().count;
  fake.send(delta_line(0, proto::delta::Notice{"sync"}));
  ASSERT_TRUE(w.until([&] { return w.mirror().notice.peek().count == count + 1; }));
}

engine::design::Source strip(const std::string& name, float gain) {
  engine::design::Source s;
  s.name = name;
  s.gain_db = gain;
  return s;
}

TEST(Session, FirstConnectionMirrorsTheStateAndDropsStaleSettingsEchoes) {
  FakeEngine fake(test_support::greeting(two_sources()));
  int starts = 0;
  Window w(options_for(fake, &starts));
  ASSERT_TRUE(w.live());
  const auto& m = w.mirror();
  EXPECT_EQ(m.link.peek(),
            ui::link::Link(ui::link::link_state::Connected{test_support::FAKE_PID, false, false}));
  EXPECT_EQ(m.settings.peek().device, "A");
  EXPECT_EQ(m.sources.peek(), (std::vector<std::string>{"Main", "Sub"}));
  EXPECT_TRUE(ui::link::connected());
  EXPECT_EQ(starts, 0);

  ui::link::update(m.settings, [](auto& s) { s.device = "B"; });
  ui::link::update(m.settings, [](auto& s) { s.device = "C"; });
  // An unchanged record sends nothing.
  ui::link::update(m.settings, [](auto& s) { s.device = "C"; });
  // Three updates give two lines, for B and for the first C.
  ASSERT_TRUE(w.until([&] { return fake.received().size() == 2; }));
  EXPECT_TRUE(fake.received()[0].starts_with("SetSettings(")) << fake.received()[0];
  EXPECT_NE(fake.received()[0].find("\"B\""), std::string::npos);

  auto settings = [](std::string device) {
    auto s = two_sources().settings;
    s.device = std::move(device);
    return proto::delta::Settings{s};
  };
  fake.send(delta_line(1, settings("B")));  // the echo of line 1: older than line 2
  flush(w, fake);
  EXPECT_EQ(m.settings.peek().device, "C");
  // Number 0 is no echo, so it is taken even though the window has newer writes of its own whose
  // echo is still to come.
  fake.send(delta_line(0, settings("X")));  // another client's change
  flush(w, fake);
  EXPECT_EQ(m.settings.peek().device, "X");
  fake.send(delta_line(2, settings("C")));
  flush(w, fake);
  EXPECT_EQ(m.settings.peek().device, "C");
  // Still two: values taken from the engine are not sent back to it.
  EXPECT_EQ(fake.received().size(), 2u);
}

TEST(Session, StripEchoesAreDroppedPerStripAndRefusedCommandsTakeNoNumber) {
  FakeEngine fake(test_support::greeting(two_sources()));
  int starts = 0;
  Window w(options_for(fake, &starts));
  ASSERT_TRUE(w.live());
  const auto& m = w.mirror();

  // A text that is not UTF-8 cannot be written: refused before it takes a number.
  ui::link::update(m.settings, [](auto& s) { s.device = "\xff"; });
  m.edit_strip(strip("Main", 1));
  m.edit_strip(strip("Main", 2));
  // Sanitised and equal to the mirror's strip: nothing to send.
  m.edit_strip(m.design.peek().sources[1]);
  // Only the two Main edits reach the wire. The refused settings and the unchanged Sub strip leave
  // no line, so the first one received is a strip edit.
  ASSERT_TRUE(w.until([&] { return fake.received().size() == 2; }));
  EXPECT_TRUE(fake.received()[0].starts_with("Edit(Source(")) << fake.received()[0];
  // Shown before any echo has come: edit_strip writes the mirror at once.
  EXPECT_EQ(m.design.peek().sources[0].gain_db, 2);
  EXPECT_TRUE(m.file.peek().dirty);

  auto echo = [](engine::design::Source s) { return proto::delta::Edit{proto::edits::Source{std::move(s)}}; };
  fake.send(delta_line(1, echo(strip("Main", 1))));  // older than line 2 for Main
  fake.send(delta_line(1, echo(strip("Sub", 5))));   // no Sub edit was written here
  flush(w, fake);
  // Both echoes carry number 1. The one for Main is older than Main's last edit and is dropped,
  // while Sub has no edit to protect and takes 5.
  EXPECT_EQ(m.design.peek().sources[0].gain_db, 2);
  EXPECT_EQ(m.design.peek().sources[1].gain_db, 5);
}

TEST(Session, ChangesFromTheEngineReachTheMirror) {
  FakeEngine fake(test_support::greeting(two_sources()));
  int starts = 0;
  Window w(options_for(fake, &starts));
  ASSERT_TRUE(w.live());
  const auto& m = w.mirror();
  auto frames = m.frames();

  fake.send(delta_line(0, proto::delta::Edit{proto::edits::Position{"FOH"}}));
  fake.send(delta_line(0, proto::delta::Projects{{"a", "b"}}));
  fake.send(*proto::line(proto::ToUi{proto::to_ui::Exported{"x", std::string("QQ==")}}));
  fake.send(*proto::line(proto::ToUi{proto::to_ui::Exported{"x", std::string("QQ==")}}));
  fake.send(*proto::line(proto::ToUi{proto::to_ui::Hello{}}));  // ignored mid-session
  flush(w, fake);
  EXPECT_EQ(m.position.peek(), "FOH");
  EXPECT_FALSE(m.file.peek().dirty) << "a position change is not an unsaved change";
  EXPECT_EQ(m.projects.peek(), (std::vector<std::string>{"a", "b"}));
  // The two exports are equal, so only the count tells that a second one came.
  EXPECT_EQ(m.exported.peek().count, 2u);
  EXPECT_EQ(m.notice.peek().text, "sync");
  EXPECT_EQ(m.loaded.peek(), 0u);

  // The loaded project is empty, so the sources must go as well; a merge with the old project
  // would leave Main and Sub.
  fake.send(delta_line(0, proto::delta::Loaded{proto::Project{}, proto::ProjectFile{"Other", false}}));
  flush(w, fake);
  EXPECT_EQ(m.loaded.peek(), 1u);
  EXPECT_EQ(m.file.peek().name, "Other");
  EXPECT_TRUE(m.sources.peek().empty());
}

TEST(Session, CommandsQueuedBeforeTheFirstSessionAreWrittenAndThoseBetweenConnectionsAreNot) {
  FakeEngine fake(test_support::greeting(two_sources()));
  int starts = 0;
  // Set before the window is built, since the constructor already runs the first render.
  Window::first_render = [](const ui::link::Engine&) {
    ui::link::request(ui::link::req::Command{proto::command::Snap{}});
  };
  Window w(options_for(fake, &starts));
  ASSERT_TRUE(w.until([&] { return fake.received() == std::vector<std::string>{"Snap"}; }));
  EXPECT_EQ(w.mirror().notice.peek().count, 0u);

  fake.close();
  ASSERT_TRUE(
      w.until([&] { return w.mirror().link.peek() == ui::link::Link(ui::link::link_state::Connecting{}); }));
  w.mirror().send(proto::command::Discard{});                         // not connected: dropped at once
  ui::link::request(ui::link::req::Command{proto::command::Save{}});  // dropped by the connection task
  // The window's timers follow a virtual clock that until() does not move, so the wait before
  // reconnecting has to be advanced by hand.
  w.advance(500ms);
  // Queued as if still connected, it never reaches an engine: the user is told.
  ASSERT_TRUE(w.until([&] { return w.mirror().notice.peek().count == 1; }));
  EXPECT_EQ(w.mirror().notice.peek().text, NOT_CONNECTED);
  ASSERT_TRUE(w.until([&] { return ui::link::connected(); }));
  EXPECT_EQ(fake.connections(), 2u);
  w.mirror().send(proto::command::New{});
  ASSERT_TRUE(w.until([&] { return !fake.received().empty(); }));
  flush(w, fake);
  // Snap is no longer listed, so the list holds the new connection's lines only, and neither
  // Discard nor Save is among them.
  EXPECT_EQ(fake.received(), std::vector<std::string>{"New"});
}

vdom::Task<void> run_session(ui::link::greeted::Ready connection, ui::link::Engine mirror,
                             ui::link::FramesSender frames, ui::link::RequestReceiver& queue,
                             std::optional<ui::link::SessionResult>& out) {
  // Lives in this coroutine's frame, so it stays valid while session() is suspended.
  std::optional<ui::link::Pending> carried;
  auto task = ui::link::session(std::move(connection), mirror, frames, queue, carried, true);
  out = co_await std::move(task);
}

// The engine is gone while the window still counts as connected: the edit whose line cannot
// be written is reported, not lost in silence.
TEST(Session, ACommandWhoseLineCannotBeWrittenIsReported) {
  FakeEngine fake(test_support::greeting(two_sources()));
  int starts = 0;
  Window w(options_for(fake, &starts));
  ASSERT_TRUE(w.live());
  int fds[2];
  // Closing the far end of the pair makes the first write on the near end fail with a broken pipe,
  // without any engine.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ui::link::greeted::Ready gone;
  gone.stream = std::make_shared<ui::link::Stream>(fds[0]);
  gone.state = two_sources();
  ::close(fds[1]);

  auto [queue_tx, queue] = vdom::queue<ui::link::Req>();
  queue_tx.send(ui::link::req::Command{proto::command::Edit{proto::edits::Position{"Stage"}}});
  auto [frames, frames_rx] = channel::latest(proto::Frames{});
  const auto notices = w.mirror().notice.peek().count;
  std::optional<ui::link::SessionResult> result;
  w.harness.executor.spawn(run_session(std::move(gone), w.mirror(), frames, queue, result));
  // The outer optional fills when the session has ended; the value inside it then tells success
  // from failure.
  ASSERT_TRUE(w.until([&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), std::errc::broken_pipe);
  EXPECT_EQ(w.mirror().notice.peek(), (ui::link::Notice{notices + 1, NOT_CONNECTED}));
}

}  // namespace
