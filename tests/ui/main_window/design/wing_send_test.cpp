// Sends to a fake console on the console's own port, 127.0.0.1:2223, in this executable's
// network namespace: one send and its note, a silent console, and sending every route.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/engine/design/design.hpp"
#include "src/engine/wing/osc.hpp"
#include "src/engine/wing/send.hpp"
#include "src/ui/main_window/design/wing_routes.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_console.hpp"
#include "vdom/clock.hpp"
#include "vdom/executor.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Parts;
using engine::design::Route;
using engine::design::Wing;
using test_support::FakeConsole;

// Runs `task` on a main-thread executor until it has given its note.
std::string note_of(vdom::Task<std::string> task) {
  vdom::VirtualClock clock;
  vdom::Executor ex{clock};
  std::optional<std::string> note;
  ex.spawn([](vdom::Task<std::string> t, std::optional<std::string>* out) -> vdom::Task<void> {
    *out = co_await std::move(t);
  }(std::move(task), &note));
  EXPECT_TRUE(test_support::eventually([&] {
    ex.run_ready();
    return note.has_value();
  }));
  return note.value_or("");
}

engine::design::Source loud_strip() {
  auto strip = engine::design::Source::make("Main L");
  strip.bands = {{4000.0f, 16.0f, 2.0f}};  // beyond what the console takes
  return strip;
}

TEST(WingSendTask, OneDatagramAndTheAnswerWithNotes) {
  FakeConsole console(engine::wing::osc_str("bus.1 ok"), engine::wing::WING_PORT);
  const auto command = wing_command(loud_strip(), "", Parts{}, "bus 1");
  ASSERT_TRUE(command) << command.error();
  ASSERT_FALSE(command->notes.empty());
  EXPECT_EQ(note_of(send_to_wing("127.0.0.1", "bus 1", *command)),
            "Wing bus 1: bus.1 ok, a band's gain held to the Wing's 15 dB");
  EXPECT_EQ(console.received(), std::vector<std::string>{engine::wing::osc_str(command->commands)});
}

TEST(WingSendTask, SilentConsole) {
  FakeConsole console(std::nullopt, engine::wing::WING_PORT);
  const auto command = wing_command(loud_strip(), "", Parts{}, "bus 1");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(note_of(send_to_wing("127.0.0.1", "bus 1", *command)), "Wing send failed: no reply from 127.0.0.1");
  EXPECT_EQ(console.received().size(), 1u);
}

TEST(WingSendTask, EveryRouteInOrder) {
  FakeConsole console(engine::wing::osc_str("ok"), engine::wing::WING_PORT);
  engine::design::Design design;
  auto& left = design.source_mut("Main L");
  left.zones.push_back({.position = "Position 2", .bands = {{2000.0f, -4.0f, 2.0f}}, .peq = true, .air = {}});
  left.routes = {Route{"", Parts{}, Wing{"bus 1"}}, Route{"Position 2", Parts{}, Wing{"ch 3"}}};
  design.source_mut("Sub").routes = {Route{"", Parts{false, false, false, false, false, false, false}, Wing{"bus 2"}}};

  // Each route names its target, so a route that failed can be told from one that went.
  EXPECT_EQ(note_of(resend_routes(design, "127.0.0.1")), "Wing bus 1: ok, ch 3: ok, bus 2: nothing selected to send");
  const auto strip_only = wing_command(design.sources[0], "", Parts{}, "bus 1");
  const auto with_zone = wing_command(design.sources[0], "Position 2", Parts{}, "ch 3");
  ASSERT_TRUE(strip_only && with_zone);
  EXPECT_EQ(console.received(), (std::vector<std::string>{engine::wing::osc_str(strip_only->commands),
                                                          engine::wing::osc_str(with_zone->commands)}));
}

TEST(WingSendTask, EveryRouteOfASilentConsoleAndNoRoutes) {
  FakeConsole console(std::nullopt, engine::wing::WING_PORT);
  engine::design::Design design;
  design.source_mut("Main L").routes = {Route{"", Parts{}, Wing{"bus 1"}}};
  EXPECT_EQ(note_of(resend_routes(design, "127.0.0.1")), "Wing bus 1: no reply from 127.0.0.1");
  EXPECT_EQ(note_of(resend_routes(engine::design::Design{}, "127.0.0.1")), "Wing ");
}

}  // namespace
