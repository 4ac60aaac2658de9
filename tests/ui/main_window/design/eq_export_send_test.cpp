// The console prompt's send without a display, against a fake console on the console's own
// port, 127.0.0.1:2223, in this executable's network namespace: the route goes to the engine as
// a strip edit at once, the console's answer becomes the note, and a send that ends after
// another source was picked leaves the note alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/wing/osc.hpp"
#include "src/engine/wing/send.hpp"
#include "src/ui/main_window/design/export_actions.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_console.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using engine::design::Parts;
using engine::design::Route;
using engine::design::Source;
using engine::design::Wing;
using main_window_test::DesignFixture;
using namespace ui::main_window;

struct Names {
  static constexpr const char* module = "Korvane::ui::main_window";
  static constexpr const char* folder = "korvane-export-send";
};
using ExportSend = test_support::ConfigFolderTest<Names>;

void connect_two(DesignFixture& f) {
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.design.sources = {Source::make("Main L"), Source::make("Main R")};
  f.connect(p);
}

TEST_F(ExportSend, TheRouteIsRecordedAndTheAnswerNoted) {
  test_support::FakeConsole console(engine::wing::osc_str("ok"), engine::wing::WING_PORT);
  DesignFixture f;
  connect_two(f);
  f.in_window([&] { send_strip_to_wing(f.cells.shared, f.cells.design, "127.0.0.1", "mtx 2"); });
  const auto sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u) << "the route goes to the engine before the console answers";
  EXPECT_EQ(sent[0].routes, (std::vector<Route>{Route{"", Parts{}, Wing{"mtx 2"}}}));
  EXPECT_TRUE(test_support::eventually([&] {
    f.h.settle();
    return f.cells.shared.note.peek() == "Wing mtx 2: ok";
  })) << f.cells.shared.note.peek();
  EXPECT_EQ(console.received().size(), 1u);
  EXPECT_EQ(f.cells.shared.prefs.peek().wing_ip, "127.0.0.1");
  EXPECT_EQ(f.cells.shared.prefs.peek().wing_target, "mtx 2");
}

TEST_F(ExportSend, AnAnswerForASourceNoLongerPickedLeavesTheNote) {
  test_support::FakeConsole silent(std::nullopt, engine::wing::WING_PORT);
  DesignFixture f;
  connect_two(f);
  f.cells.shared.note.set("before");
  const std::size_t idle = f.h.executor.task_count();
  f.in_window([&] { send_strip_to_wing(f.cells.shared, f.cells.design, "127.0.0.1", "bus 1"); });
  f.cells.design.design_source.set("Main R");
  ASSERT_TRUE(test_support::eventually([&] { return silent.received().size() == 1; }));
  // The silent console's answer is a failure after the send's wait: the send ends with it.
  ASSERT_TRUE(test_support::eventually([&] {
    f.h.settle();
    return f.h.executor.task_count() == idle;
  })) << "the send never ended";
  EXPECT_EQ(f.cells.shared.note.peek(), "before");
}

}  // namespace
