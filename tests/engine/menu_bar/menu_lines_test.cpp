// The status menu's lines from the supervisor's values, and where "Open Korvane" finds the window.
#include <gtest/gtest.h>

#include "src/engine/menu_bar/menu_lines.hpp"
#include "src/engine/menu_bar/open_window.hpp"

namespace {

using engine::menu_bar::page_line;
using engine::menu_bar::state_line;

TEST(MenuLines, TheStateLineMarksAMeasurementAndThePageLineListsAddressesOrWhyNone) {
  EXPECT_EQ(state_line("Engine: running since 09:05", false), "Engine: running since 09:05");
  EXPECT_EQ(state_line("Engine: running since 09:05", true), "Engine: running since 09:05 · measuring");
  // An empty state stays empty rather than gaining a prefix.
  EXPECT_EQ(state_line("", false), "");  // before the supervisor's first state

  struct Case {
    bool port_taken;
    std::vector<std::string> addresses;
    std::string line;
  };
  // Several addresses are joined with " · " in the order given. The last row has both an address
  // and a taken port: the port message replaces the address.
  const Case cases[] = {
      {false, {"http://10.0.0.7:27431"}, "iPad page: http://10.0.0.7:27431"},
      {false,
       {"http://10.0.0.7:27431", "http://192.168.1.20:27431"},
       "iPad page: http://10.0.0.7:27431 · http://192.168.1.20:27431"},
      {false, {}, "iPad page: no network"},
      {true, {"http://10.0.0.7:27431"}, "iPad page: port taken"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_line(c.port_taken, c.addresses), c.line);
}

TEST(OpenWindow, TheWindowIsTheKorvaneExecutableBesideTheAgent) {
  using engine::menu_bar::window_beside;
  // Only the last path component is replaced, so the window is looked for in the agent's own
  // folder, whatever that is.
  EXPECT_EQ(window_beside("/opt/korvane/bin/Korvane Engine"), "/opt/korvane/bin/korvane");
  // In the root folder the result must keep a single slash.
  EXPECT_EQ(window_beside("/Korvane Engine"), "/korvane");
  EXPECT_EQ(window_beside(""), std::nullopt);
  EXPECT_EQ(window_beside("Korvane Engine"), std::nullopt);  // no folder to look in
  // A path ending in a slash names a folder and no executable, so there is nothing to be beside.
  EXPECT_EQ(window_beside("/opt/korvane/bin/"), std::nullopt);
}

}  // namespace
