// The context menu: where it moves to stay visible, which clicks close it, and that a
// measurement answered after the menu reopened moves nothing.
#include <gtest/gtest.h>

#include "shared-ui/src/components/context_menu.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace shared_ui::components::context_menu;

TEST(ContextMenu, ShiftIntoView) {
  struct Case {
    double x, y;
    Measured m;
    double sx, sy;
  };
  const Case cases[] = {
      {950, 100, {200, 100, 0, 0, 1000, 800}, 156, 0},     // right edge 6 px from the window's
      {300, 50, {1200, 100, 0, 0, 1000, 800}, 294, 0},     // wider than the window: left edge at 6
      {10, 750, {196, 100, 0, 0, 200, 800}, 8, 56},        // 4 px free: margin 2; bottom kept 6 px in
      {100, 100, {50, 50, 0, 0, 1000, 800}, 0, 0},         // fits: never moves right or down
      {500, 400, {100, 100, 200, 100, 550, 450}, 56, 56},  // inside a clipping container
  };
  for (const auto& c : cases) {
    auto [sx, sy] = shift_into_view(c.x, c.y, c.m);
    EXPECT_EQ(sx, c.sx) << c.x << "," << c.y;
    EXPECT_EQ(sy, c.sy) << c.x << "," << c.y;
  }
}

TEST(ContextMenu, MeasurementsOfAnotherShapeAreRefused) {
  EXPECT_TRUE(read_measurement(nlohmann::json::parse("[200, 100.5, [0, 0, 1000, 800]]")));
  for (const char* bad : {"null", "[200, 100]", "[200, \"100\", [0, 0, 1, 1]]", "[200, 100, [0, 0, 1]]",
                          "[200, 100, [0, 0, 1, null]]", "{}"})
    EXPECT_FALSE(read_measurement(nlohmann::json::parse(bad))) << bad;
}

Position* position = nullptr;
std::vector<std::string>* picked = nullptr;

vdom::Node menu_root() {
  return vdom::el(
      "div",
      {vdom::attr("id", "behind"), vdom::on("click", [](vdom::Event&) { picked->push_back("behind"); })},
      {vdom::component(
          context_menu,
          context_menuProps{*position, vdom::component(context_menu_item,
                                                       context_menu_itemProps{"Rename", [](vdom::Event&) {
                                                                                picked->push_back("rename");
                                                                              }}),
                            "Trace A"})});
}

struct Menu {
  Position at;
  std::vector<std::string> seen;
  vdom::TestHarness h{vdom::component(menu_root)};
  explicit Menu() {
    position = &at;
    picked = &seen;
    h.settle();
  }
  std::optional<vdom::ElementId> popup() { return h.doc.find("class", "context-menu-popup"); }
  void open(double x, double y) {
    at.set(std::pair{x, y});
    h.settle();
  }
  // The page answers measuring script i.
  void measured(std::size_t i, nlohmann::json answer) {
    h.page->send(i, std::move(answer));
    h.settle();
  }
};

TEST(ContextMenu, OpensAtThePointAndMovesInsideTheWindowOnceMeasured) {
  Menu m;
  EXPECT_FALSE(m.popup());
  m.open(950, 87.5);
  ASSERT_TRUE(m.popup());
  EXPECT_EQ(*m.h.doc.attribute(*m.popup(), "style"), "left: 950px; top: 87.5px;");
  // Screen readers read the menu by the row it acts on.
  EXPECT_EQ(m.h.doc.attribute(*m.popup(), "aria-label"), "Trace A");
  ASSERT_EQ(m.h.page->scripts.size(), 1u);
  m.measured(0, {200, 100, {0, 0, 1000, 800}});
  EXPECT_EQ(*m.h.doc.attribute(*m.popup(), "style"), "left: 794px; top: 87.5px;");
}

TEST(ContextMenu, ALateMeasurementOfAnEarlierOpeningMovesNothing) {
  Menu m;
  m.open(950, 100);
  m.at.set(std::nullopt);
  m.h.settle();
  m.open(100, 100);
  ASSERT_EQ(m.h.page->scripts.size(), 2u);
  m.measured(0, {200, 100, {0, 0, 1000, 800}});
  EXPECT_EQ(*m.h.doc.attribute(*m.popup(), "style"), "left: 100px; top: 100px;");
  m.measured(1, nullptr);  // no popup found: nothing moves either
  EXPECT_EQ(*m.h.doc.attribute(*m.popup(), "style"), "left: 100px; top: 100px;");
}

TEST(ContextMenu, ClicksThatCloseItAndClicksThatDoNot) {
  Menu m;
  m.open(10, 10);
  // A right click on the popup keeps it open and shows no native menu.
  EXPECT_TRUE(m.h.fire(*m.popup(), "contextmenu"));
  EXPECT_TRUE(m.popup());
  // Choosing an entry runs its handler once, then the menu closes; nothing behind it hears.
  m.h.fire(*m.h.doc.find("class", "context-menu-item"), "click");
  EXPECT_EQ(m.seen, std::vector<std::string>{"rename"});
  EXPECT_FALSE(m.popup());
  EXPECT_FALSE(m.at.peek());

  m.open(10, 10);
  EXPECT_TRUE(m.h.fire(*m.h.doc.find("class", "context-menu-overlay"), "contextmenu"));
  EXPECT_FALSE(m.popup());
  m.open(10, 10);
  EXPECT_FALSE(m.h.fire(*m.h.doc.find("class", "context-menu-overlay"), "click"));
  EXPECT_FALSE(m.popup());
  EXPECT_EQ(m.seen, std::vector<std::string>{"rename"});
}

}  // namespace
