// The window's mirror of the engine state: which parts a push writes, when a project counts
// as replaced, and the state shown without a connection.
#include <gtest/gtest.h>

#include "src/engine/trace/trace.hpp"
#include "src/ui/link/mirror.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

namespace ls = ui::link::link_state;

// Two table tests check the plain functions project_replaced and not_connected_run. The others
// mount Root, whose render calls use_mirror and leaves the Engine in a static, where the tests
// reach it through m(). A test changes the copy, a cell or the link, then calls harness->settle()
// so that renders and tasks run before it looks at the result. peek() reads a cell without making
// the root depend on it, so the render count tells which cells were really written.
engine::trace::Trace trace(std::uint32_t id, std::string name) {
  engine::trace::Trace t;
  t.id = id;
  t.name = std::move(name);
  return t;
}

proto::State with(std::string file, std::vector<engine::trace::Trace> traces) {
  proto::State s;
  s.file.name = std::move(file);
  s.project.traces = std::move(traces);
  return s;
}

// Under the same file name one surviving old trace is enough to keep the project: {a, b} to {b} is
// no replacement. Under another name a single missing trace makes it one: {a, b} to {a}. The id
// alone does not make a trace the same, as the renamed trace 1 shows.
TEST(Mirror, ProjectReplacedOnlyWhenTheOldTracesAreGone) {
  const auto a = trace(1, "A");
  const auto b = trace(2, "B");
  struct Case {
    const char* what;
    std::optional<proto::State> old;
    proto::State next;
    bool replaced;
  };
  const Case cases[] = {
      {"no old copy", std::nullopt, with("Hall", {a}), false},
      {"old copy without traces", with("Hall", {}), with("Other", {b}), false},
      {"new state without traces", with("Hall", {a}), with("Hall", {}), true},
      {"same file, one old trace kept", with("Hall", {a, b}), with("Hall", {b}), false},
      {"same traces under another file name", with("Hall", {a, b}), with("Saved", {a, b}), false},
      {"another file name, one old trace missing", with("Hall", {a, b}), with("Saved", {a}), true},
      {"same file, no old trace kept", with("Hall", {a}), with("Hall", {trace(1, "renamed")}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::link::project_replaced(c.old, c.next), c.replaced) << c.what;
}

TEST(Mirror, NotConnectedRunStateNamesTheLink) {
  struct Case {
    ui::link::Link link;
    bool starting;
    const char* status;
  };
  const Case cases[] = {
      {ls::Stopped{}, true, "Engine stopped"},
      {ls::AnotherBuild{"x", true}, false, "The engine is another build: restart it (Engine menu)"},
      {ls::Connecting{}, true, "Starting the engine…"},
      {ls::Connecting{}, false, "Engine lost: reconnecting…"},
  };
  // The starting flag changes the text only while connecting. The whole Run is compared, so its
  // flags must also be the same for every link.
  for (const auto& c : cases) {
    const auto run = ui::link::not_connected_run(c.link, c.starting);
    EXPECT_EQ(run, (proto::Run{false, false, false, c.status, true, false}));
  }
}

// A window whose root reads the run state and the devices, counting its renders.
struct Root {
  static inline std::optional<ui::link::Engine> engine;
  static inline std::optional<proto::State> first;
  static inline ui::link::Link link = ls::Connecting{};
  static inline std::shared_ptr<ui::link::FramesReceiver> frames;
  static inline int renders = 0;
  static vdom::Node render() {
    engine = ui::link::use_mirror(first, link, frames);
    ++renders;
    return vdom::text(engine->run().status + std::to_string(engine->inputs().size()));
  }
};

class MirrorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Root::first = proto::State{};
    Root::first->settings.device = "first";
    // Reset before the harness mounts, so the first render counts as 1 and one further render
    // makes 2.
    Root::renders = 0;
    auto [tx, rx] = channel::latest(proto::Frames{});
    sender.emplace(std::move(tx));
    Root::frames = std::make_shared<ui::link::FramesReceiver>(std::move(rx));
    harness.emplace(vdom::component(Root::render));
    harness->settle();
  }
  void TearDown() override {
    harness.reset();
    Root::engine.reset();
  }
  const ui::link::Engine& m() { return *Root::engine; }

  std::optional<ui::link::FramesSender> sender;
  std::optional<vdom::TestHarness> harness;
};

TEST_F(MirrorWindow, ShowWritesOnlyTheSelectedPartsThatDiffer) {
  // Edits the copy behind the cells, so the cells still hold the old values and show() finds three
  // parts that differ.
  auto& copy = **m().state;
  copy.settings.device = "changed";
  copy.inputs = {{"ALSA", {}}};
  copy.projects = {"p"};
  m().show(ui::link::part::DEVICES);
  harness->settle();
  EXPECT_EQ(m().inputs.peek().size(), 1u);
  EXPECT_EQ(m().settings.peek().device, "first");
  EXPECT_TRUE(m().projects.peek().empty());
  EXPECT_EQ(Root::renders, 2);

  // An equal push writes nothing, so nothing renders again; a code above 5 is 5.
  m().show(ui::link::part::DEVICES);
  m().show(7);
  harness->settle();
  // The second show wrote the projects, yet the count stays at 2: the root reads only the run
  // state and the inputs.
  EXPECT_EQ(Root::renders, 2);
  EXPECT_EQ(m().projects.peek(), std::vector<std::string>{"p"});
}

TEST_F(MirrorWindow, AwayEmptiesTheFramesAndWritesTheRunStateOnce) {
  proto::Frames live;
  live.transfer.emplace();
  sender->send(live);
  auto receiver = m().frames();
  std::vector<proto::Frames> seen;
  // The lambda captures nothing because its closure dies at the end of this statement while the
  // coroutine goes on. The receiver and the reference to the output are parameters, which live in
  // the coroutine's frame.
  harness->executor.spawn(
      [](ui::link::FramesReceiver r, std::vector<proto::Frames>& out) -> vdom::Task<void> {
        for (;;) {
          auto got = co_await vdom::recv(r);
          if (got) out.push_back(std::move(*got));
        }
      }(receiver, seen));
  harness->settle();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].transfer);

  ui::link::set_connected(true);
  m().away(*sender, ls::Stopped{}, false);
  harness->settle();
  const int renders = Root::renders;
  m().away(*sender, ls::Stopped{}, false);
  harness->settle();
  EXPECT_EQ(Root::renders, renders) << "an equal run state is not written again";
  EXPECT_FALSE(ui::link::connected());
  EXPECT_EQ(m().link.peek(), ui::link::Link(ls::Stopped{}));
  EXPECT_EQ(m().run.peek().status, "Engine stopped");
  // One live value and one empty value for each of the two away() calls: the frames are sent again
  // even when the run state is equal.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], proto::Frames{});
}

TEST_F(MirrorWindow, LaterCallsKeepTheFirstValues) {
  Root::first->settings.device = "second";
  Root::link = ls::Stopped{};
  m().run.set(proto::Run{.status = "again"});  // the root reads it: it renders again
  harness->settle();
  // The second render passed the changed arguments to use_mirror, so the checks below do test a
  // later call.
  ASSERT_EQ(Root::renders, 2);
  EXPECT_EQ(m().settings.peek().device, "first");
  EXPECT_EQ(m().link.peek(), ui::link::Link(ls::Connecting{}));
}

TEST_F(MirrorWindow, EditsOfTheCopyWaitForTheConnection) {
  (*m().state)->project.sources = {"Main"};
  (*m().state)->project.design.source_mut("Main");
  engine::design::Source strip;
  strip.name = "Main";
  strip.gain_db = 3;
  // The flag belongs to the process, so the test sets it and does not rely on what ran before.
  ui::link::set_connected(false);
  m().edit_strip(strip);
  EXPECT_EQ((*m().state)->project.design.sources[0].gain_db, 0);
  ui::link::update(m().settings, [](auto& s) { s.device = "other"; });
  EXPECT_EQ(m().settings.peek().device, "first");
}

}  // namespace
