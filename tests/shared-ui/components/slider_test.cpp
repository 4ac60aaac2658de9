// The slider: the thumb moves only when grabbed, touch drags keep the finger's distance to
// the thumb, reported values stay within the ends and the ceiling.
#include <gtest/gtest.h>

#include <cmath>

#include "shared-ui/src/components/slider.hpp"
#include "tests/shared-ui/components/page_answers.hpp"
#include "vdom/html.hpp"

namespace {

using namespace shared_ui::components::slider;
using shared_ui_test::pointer;

struct Owner {
  vdom::Signal<double> value{0.25};
  std::optional<double> limit;
  double min = 0, max = 1;
  std::vector<double> reported;
};
Owner* owner = nullptr;

vdom::Node slider_root() {
  auto b = default_sliderProps::builder()
               .value(owner->value())
               .min(owner->min)
               .max(owner->max)
               .oninput([](double v) { owner->reported.push_back(v); });
  if (owner->limit) b.limit(*owner->limit);
  return vdom::component(default_slider, b.build());
}

// A slider whose wrapper is 222 px wide at x = 100: the thumb centre travels 200 px, from 111.
struct Slider {
  Owner o;
  vdom::TestHarness h{vdom::component(slider_root)};
  vdom::ElementId wrapper = 0, input = 0;

  explicit Slider(double width = 222, std::optional<double> limit = {}, double min = 0, double max = 1) {
    owner = &o;
    o.limit = limit;
    o.min = min;
    o.max = max;
    h.settle();
    wrapper = *h.doc.find("class", "slider-touch fill");
    input = *h.doc.find("type", "range");
    h.set_rect(wrapper, {100, 40, width, 20});
    h.fire(wrapper, "resize", {}, false);
  }
  std::string cls() { return *h.doc.attribute(input, "class"); }
  std::string style() { return *h.doc.attribute(input, "style"); }
  std::string value() { return h.doc.property(input, "value"); }
  // A press on the input, `dx` from the thumb centre (61 px into the wrapper at 0.25).
  bool press_input(const char* type, double dx) {
    return h.fire(input, "pointerdown", pointer(type, 161 + dx, 61 + dx));
  }
  void move(double client_x, const char* type = "touch") {
    h.fire(wrapper, "pointermove", pointer(type, client_x));
  }
};

TEST(Slider, AMousePressAwayFromTheThumbChangesNothing) {
  Slider s;
  EXPECT_TRUE(s.press_input("mouse", 15));  // the native thumb is kept from jumping
  EXPECT_EQ(s.cls(), "slider ");
  EXPECT_TRUE(s.o.reported.empty());
  EXPECT_FALSE(s.press_input("mouse", -14));
  EXPECT_EQ(s.cls(), "slider dragging");
}

TEST(Slider, ANativeDragShowsItsOwnValueUntilReleasedAndThenTheOwners) {
  Slider s;
  EXPECT_EQ(s.style(), "--slider-fill: 25.0%");
  s.press_input("mouse", 3);
  s.h.fire(s.input, "input", {{"value", "0.4"}});
  s.h.fire(s.input, "input", {{"value", "nonsense"}});
  EXPECT_EQ(s.o.reported, (std::vector<double>{0.4}));
  EXPECT_EQ(s.value(), "0.4");
  EXPECT_EQ(s.style(), "--slider-fill: 40.0%");
  s.o.value.set(0.3);  // the owner's new value waits for the drag's end
  s.h.settle();
  EXPECT_EQ(s.value(), "0.4");
  const auto scripts = s.h.page->scripts.size();
  s.h.fire(s.input, "pointerup", pointer("mouse"));
  EXPECT_EQ(s.cls(), "slider ");
  EXPECT_EQ(s.value(), "0.3");
  ASSERT_EQ(s.h.page->scripts.size(), scripts + 1);
  EXPECT_EQ(s.h.page->scripts.back()->text,
            "if (document.activeElement && document.activeElement.type === 'range') "
            "document.activeElement.blur();");
}

TEST(Slider, ATouchGrabsWithin30PixelsAndKeepsItsDistanceToTheThumb) {
  {
    Slider s;
    s.h.fire(s.wrapper, "pointerdown", pointer("touch", 161 + 31));
    s.move(250);
    EXPECT_TRUE(s.o.reported.empty());
    EXPECT_EQ(s.cls(), "slider ");
  }
  Slider s;
  // On the input 20 px right of the thumb: refused there, grabbed by the wrapper.
  EXPECT_TRUE(s.press_input("touch", 20));
  EXPECT_EQ(s.cls(), "slider dragging");
  s.move(191);  // 10 px further: the thumb centre follows by 10 px
  EXPECT_EQ(s.o.reported, (std::vector<double>{0.3}));
  s.move(1000);
  s.move(-1000);
  EXPECT_EQ(s.o.reported, (std::vector<double>{0.3, 1, 0}));
  s.h.fire(s.wrapper, "pointerup", pointer("touch"));
  s.move(200);
  EXPECT_EQ(s.o.reported.size(), 3u);
  EXPECT_EQ(s.cls(), "slider ");
}

TEST(Slider, APenOnTheInputIsANativeDragNeverATouchDrag) {
  Slider s;
  EXPECT_FALSE(s.press_input("pen", 5));
  EXPECT_EQ(s.cls(), "slider dragging");
  s.move(300, "pen");
  EXPECT_TRUE(s.o.reported.empty());
}

TEST(Slider, ReportedValuesStayUnderTheCeiling) {
  Slider s(222, 0.6);
  s.h.fire(s.wrapper, "pointerdown", pointer("touch", 161));
  s.move(1000);
  s.h.fire(s.input, "input", {{"value", "0.9"}});
  EXPECT_EQ(s.o.reported, (std::vector<double>{0.6, 0.6}));
  EXPECT_EQ(s.style(), "--slider-fill: 60.0%");
}

TEST(Slider, ATwentyPixelWrapperTravelsOnePixel) {
  Slider s(20);
  s.h.fire(s.wrapper, "pointerdown", pointer("touch", 110.5));  // on the thumb centre
  s.move(111);
  s.move(112);
  EXPECT_EQ(s.o.reported, (std::vector<double>{0, 1}));
}

TEST(Slider, FillOfAnEmptyRangeAndOfAValueThatIsNoNumber) {
  EXPECT_EQ(fill_of(5, 5, 5, 5), 0);
  EXPECT_EQ(fill_of(-1, 1, 0, 1), -100);  // below the start is not clamped
  Slider empty(222, {}, 2, 2);
  EXPECT_EQ(empty.style(), "--slider-fill: 0.0%");
  Slider s;
  s.o.value.set(std::nan(""));
  s.h.settle();
  EXPECT_EQ(s.style(), "--slider-fill: 0.0%");
  EXPECT_EQ(s.value(), "0");
}

}  // namespace
