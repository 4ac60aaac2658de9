// The routes a strip remembers, the parts a send includes, and the notes of a send.
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/design/wing_routes.hpp"
#include "tests/support/config_folder.hpp"
#include "vdom/reactive.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Design;
using engine::design::Parts;
using engine::design::Route;
using engine::design::Wing;

Route route(std::string zone, std::string target) { return Route{std::move(zone), Parts{}, Wing{std::move(target)}}; }

TEST(WingRoutes, RecordingReplacesTheSameTargetAndGoesLast) {
  Design design;
  design.source_mut("Main L").routes = {route("", "bus 1"), route("", "ch 3"), route("Position 2", "bus 1")};
  record_route(design, "Main L", route("Position 2", "bus 1"));
  EXPECT_EQ(design.sources[0].routes, (std::vector<Route>{route("", "ch 3"), route("Position 2", "bus 1")}));

  // A source without a strip gets one, at the end.
  record_route(design, "Sub", route("", "mtx 2"));
  ASSERT_EQ(design.sources.size(), 2u);
  EXPECT_EQ(design.sources[1].name, "Sub");
  EXPECT_EQ(design.sources[1].routes, std::vector<Route>{route("", "mtx 2")});
}

TEST(WingRoutes, ForgettingByIndex) {
  engine::design::Source strip;
  strip.routes = {route("", "bus 1"), route("", "ch 3")};
  EXPECT_FALSE(forget_route(strip, 2));
  EXPECT_EQ(strip.routes.size(), 2u);
  EXPECT_TRUE(forget_route(strip, 0));
  EXPECT_EQ(strip.routes, std::vector<Route>{route("", "ch 3")});
}

TEST(WingRoutes, CommandsAndNotes) {
  engine::design::Source strip = engine::design::Source::make("Main L");
  Parts none{false, false, false, false, false, false, false};
  const auto nothing = wing_command(strip, "", none, "bus 1");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "nothing selected to send");
  EXPECT_FALSE(wing_command(strip, "", Parts{}, "bus 99"));
  ASSERT_TRUE(wing_command(strip, "", Parts{}, "bus 1"));

  const std::expected<std::string, std::string> answered("bus.1 ok"), empty(""),
      silent(std::unexpected("no reply from 127.0.0.1"));
  EXPECT_EQ(wing_note("bus 1", answered, {}), "Wing bus 1: bus.1 ok");
  EXPECT_EQ(wing_note("bus 1", empty, {"a", "b"}), "Wing bus 1: , a, b");
  EXPECT_EQ(wing_note("bus 1", silent, {"a"}), "Wing send failed: no reply from 127.0.0.1");
}

struct Names {
  static constexpr const char* module = "Korvane::ui::main_window";
  static constexpr const char* folder = "korvane-wing-prefs";
};
using WingPrefs = test_support::ConfigFolderTest<Names>;

TEST_F(WingPrefs, PartsAndConsoleAreSaved) {
  const vdom::Store<engine::settings::Settings> prefs;
  Parts parts;
  parts.air = false;
  parts.polarity = false;
  set_wing_parts(prefs, parts);
  remember_console(prefs, "192.168.1.20", "mtx 3");
  EXPECT_EQ(prefs.peek().wing_parts, parts);
  const auto saved = engine::settings::Settings::load();
  EXPECT_EQ(saved.wing_parts, parts);
  EXPECT_EQ(saved.wing_ip, "192.168.1.20");
  EXPECT_EQ(saved.wing_target, "mtx 3");
}

}  // namespace
