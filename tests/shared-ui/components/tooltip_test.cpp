// The window-wide tooltip as hinted buttons and spans drive it: shown below the hovered
// element after its rectangle arrives, above it near the bottom, hidden on leave, and never
// written by a show or placement that a newer hover or leave has overtaken.
#include <gtest/gtest.h>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/components/tooltip.hpp"
#include "tests/shared-ui/components/page_answers.hpp"
#include "vdom/html.hpp"

namespace {

using namespace shared_ui::components;
using tooltip::TooltipState;
using tooltip::TooltipStore;

const std::string width_script =
    "const el = document.querySelector('.tooltip'); el.style.width = ''; el.style.whiteSpace = 'nowrap'; "
    "const r = document.createRange(); r.selectNodeContents(el); "
    "el.style.width = Math.ceil(r.getBoundingClientRect().width) + 'px'; el.style.whiteSpace = ''; "
    "vexa.send(el.style.width);";
const std::string height_script = "vexa.send(window.innerHeight)";

vdom::Signal<bool>* show_b = nullptr;

vdom::Node hinted(std::string hint, std::string cls) {
  return vdom::component(
      button::default_button,
      button::default_buttonProps::builder().hint(hint).class_(cls).onclick([](vdom::Event&) {}).build());
}

vdom::Node two_buttons() {
  return vdom::el(
      "div", {},
      {hinted("Run (Space)", "a"), (*show_b)() ? hinted("Stop", "b") : vdom::placeholder(),
       hinted("", "plain"),
       (*show_b)() ? vdom::component(tooltip::hint_span, tooltip::hint_spanProps{"note", "Coherence"})
                   : vdom::placeholder(),
       vdom::component(tooltip::global_tooltip)});
}

// A window with two hinted buttons, one without a hint, a hint span and the tooltip, the
// second button and the span shown while `b_shown` holds; the
// page answers the placement scripts with a window `window_height` pixels high.
struct Window {
  vdom::Signal<bool> b_shown{true};
  TooltipStore store;
  std::unique_ptr<vdom::TestHarness> h;
  shared_ui_test::RectQueries rects;
  nlohmann::json window_height = 800;

  Window() {
    show_b = &b_shown;
    h = std::make_unique<vdom::TestHarness>(vdom::component(two_buttons));
    h->runtime.provide_root_context(store);
    rects.install(*h);
    h->page->on_eval = [this](std::size_t i, vdom::TestPage::Script& s) {
      if (s.text == width_script) s.to_native->send("64px");
      if (s.text == height_script) s.to_native->send(window_height);
      (void)i;
    };
    h->settle();
  }
  vdom::ElementId button(const std::string& cls) {
    return *h->doc.find("class", "button horizontal   hint  " + cls);
  }
  vdom::ElementId tip() { return *h->doc.find("class", "tooltip"); }
  std::string style() { return *h->doc.attribute(tip(), "style"); }
  void enter(vdom::ElementId id, const char* type = "mouse") {
    h->fire(id, "pointerenter", shared_ui_test::pointer(type), false);
  }
  void leave(vdom::ElementId id) { h->fire(id, "mouseleave", {}, false); }
  void answer(std::size_t i, vdom::Rect r) {
    rects.answer(i, r);
    h->settle();
  }
};

TEST(Tooltip, HoverShowsTheHintBelowTheButtonAfterOneRectangleAndLeavingHidesIt) {
  Window w;
  const auto a = w.button("a");
  EXPECT_EQ(*w.h->doc.attribute(a, "title"), "");  // the custom tooltip replaces the native one
  // A hidden tooltip is out of the accessibility tree, so a screen reader never finds the
  // last hint it held.
  const auto hidden = [&] { return w.h->doc.attribute(w.tip(), "aria-hidden"); };
  EXPECT_EQ(hidden(), "true");
  w.enter(a);
  ASSERT_EQ(w.rects.asked(), 1u);
  EXPECT_EQ(w.style(), "left: 0px; top: 0px; opacity: 0;");
  w.answer(0, {100, 200, 80, 24});
  // Visible with its text after one round trip; the placement asks for the tooltip's own box.
  EXPECT_EQ(w.h->doc.text(w.tip()), "Run (Space)");
  EXPECT_EQ(hidden(), std::nullopt);
  EXPECT_EQ(w.style(), "left: 0px; top: 0px; width: 64px; opacity: 1;");  // the width the page fixed
  ASSERT_EQ(w.rects.asked(), 2u);
  EXPECT_EQ(w.rects.element_of(1), w.tip());
  w.answer(1, {0, 0, 61, 20});
  EXPECT_EQ(w.store.peek().center_x, 140.0f);
  EXPECT_EQ(w.style(),
            "left: clamp(var(--padding), 109.5px, calc(100vw - 61px - var(--padding))); "
            "top: calc(224px + var(--padding)); width: 64px; opacity: 1;");

  w.leave(a);
  EXPECT_EQ(w.style(),
            "left: clamp(var(--padding), 109.5px, calc(100vw - 61px - var(--padding))); "
            "top: calc(224px + var(--padding)); width: 64px; opacity: 0;");
  EXPECT_EQ(w.h->doc.text(w.tip()), "Run (Space)");  // a hidden tooltip keeps its text and place
  EXPECT_EQ(hidden(), "true");
}

TEST(Tooltip, GoesAboveWhenTheWindowHasNoRoomBelow) {
  struct Case {
    double y;
    nlohmann::json window_height;
    std::string top;
  };
  const Case cases[] = {
      {520, 600, "calc(520px - var(--padding) - 40px)"},     // 560 + 8 + 40 > 600
      {512, 600, "calc(552px + var(--padding))"},            // 552 + 8 + 40 = 600 still fits
      {740, "tall", "calc(740px - var(--padding) - 40px)"},  // no number: 800 high
      {700, nullptr, "calc(740px + var(--padding))"},
  };
  for (const auto& c : cases) {
    Window w;
    w.window_height = c.window_height;
    w.enter(w.button("a"));
    w.answer(0, {10, c.y, 100, 40});
    w.answer(1, {0, 0, 50, 40});
    EXPECT_EQ(w.style(), "left: clamp(var(--padding), 35px, calc(100vw - 50px - var(--padding))); top: " +
                             c.top + "; width: 64px; opacity: 1;")
        << c.y << " " << c.window_height;
  }
}

TEST(Tooltip, AShowOvertakenByALeaveOrAnotherHoverWritesNothing) {
  for (bool a_answered_first : {false, true}) {
    Window w;
    const auto a = w.button("a"), b = w.button("b");
    w.enter(a);
    w.leave(a);
    w.enter(b);
    ASSERT_EQ(w.rects.asked(), 2u);
    if (a_answered_first) w.answer(0, {0, 0, 10, 10});
    w.answer(1, {300, 100, 40, 20});
    if (!a_answered_first) w.answer(0, {0, 0, 10, 10});
    EXPECT_EQ(w.h->doc.text(w.tip()), "Stop");
    EXPECT_EQ(w.store.peek().center_x, 320.0f);
    EXPECT_EQ(w.store.peek().bottom_y, 120.0f);
  }
  Window w;
  const auto a = w.button("a");
  w.enter(a);
  w.leave(a);
  w.answer(0, {0, 0, 10, 10});
  EXPECT_FALSE(w.store.peek().visible);
  EXPECT_EQ(w.h->doc.text(w.tip()), "");
  // Entering B before leaving A: A's leave cancels B's pending show.
  const auto b = w.button("b");
  w.enter(a);
  w.enter(b);
  w.leave(a);
  w.answer(1, {0, 0, 10, 10});
  w.answer(2, {0, 0, 10, 10});
  EXPECT_FALSE(w.store.peek().visible);
}

TEST(Tooltip, ALatePlacementOfAnEarlierHoverNeverMovesTheNewerTooltip) {
  Window w;
  const auto a = w.button("a"), b = w.button("b");
  w.enter(a);
  w.answer(0, {100, 100, 40, 20});  // A shown; its placement waits for the tooltip's box (query 1)
  w.leave(a);
  w.enter(b);
  w.answer(2, {400, 300, 40, 20});  // B shown; its placement asks query 3
  ASSERT_EQ(w.rects.asked(), 4u);
  w.answer(3, {0, 0, 30, 20});
  const std::string placed_for_b =
      "left: clamp(var(--padding), 405px, calc(100vw - 30px - var(--padding))); top: calc(320px + "
      "var(--padding)); "
      "width: 64px; opacity: 1;";
  EXPECT_EQ(w.style(), placed_for_b);
  w.answer(1, {0, 0, 90, 20});
  EXPECT_EQ(w.style(), placed_for_b);
}

TEST(Tooltip, OnlyAMouseShowsItAndAnEmptyHintOnlyHides) {
  Window w;
  const auto a = w.button("a");
  w.enter(a, "touch");
  w.enter(a, "pen");
  EXPECT_EQ(w.rects.asked(), 0u);

  w.enter(a);
  w.answer(0, {0, 0, 10, 10});
  const auto plain = *w.h->doc.find("class", "button horizontal     plain");
  const auto before = tooltip::GENERATION.load();
  w.enter(plain);
  EXPECT_EQ(tooltip::GENERATION.load(), before);  // an empty hint takes no generation
  EXPECT_EQ(w.rects.asked(), 2u);                 // only the placement's query
  EXPECT_TRUE(w.store.peek().visible);
  w.leave(plain);
  EXPECT_FALSE(w.store.peek().visible);
}

TEST(Tooltip, AHoveredButtonOrHintSpanTakesItsTooltipAlongWhenRemoved) {
  for (const char* hovered : {"button", "span"}) {
    Window w;
    w.enter(std::string(hovered) == "button" ? w.button("b") : *w.h->doc.find("class", "note"));
    w.answer(0, {0, 0, 10, 10});
    EXPECT_TRUE(w.store.peek().visible) << hovered;
    w.b_shown.set(false);
    w.h->settle();
    EXPECT_FALSE(w.store.peek().visible) << hovered;
  }

  // A button that is not hovered leaves the tooltip alone when removed.
  Window v;
  v.enter(v.button("a"));
  v.answer(0, {0, 0, 10, 10});
  v.b_shown.set(false);
  v.h->settle();
  EXPECT_TRUE(v.store.peek().visible);
}

TEST(Tooltip, AHintSpanShowsItsOwnText) {
  Window w;
  const auto span = *w.h->doc.find("class", "note");
  EXPECT_EQ(w.h->doc.outer_html(span), "<span class=\"note\" role=\"generic\">Coherence</span>");
  w.enter(span);
  w.answer(0, {50, 60, 100, 20});
  EXPECT_EQ(w.h->doc.text(w.tip()), "Coherence");
  w.leave(span);
  EXPECT_FALSE(w.store.peek().visible);
}

vdom::Node lone_button() { return hinted("Run (Space)", "a"); }

TEST(Tooltip, WithoutAStoreTheHintIsTheNativeTitle) {
  vdom::TestHarness h(vdom::component(lone_button));
  shared_ui_test::RectQueries rects;
  rects.install(h);
  h.settle();
  const auto a = *h.doc.find("class", "button horizontal   hint  a");
  EXPECT_EQ(*h.doc.attribute(a, "title"), "Run (Space)");
  h.fire(a, "pointerenter", shared_ui_test::pointer("mouse"), false);
  h.fire(a, "mouseleave", {}, false);
  EXPECT_EQ(rects.asked(), 0u);
}

}  // namespace
