// Dropdowns and the window's one open list: where the list goes, what a choice reports, and
// which clicks and removals close it.
#include <gtest/gtest.h>

#include "shared-ui/src/components/dropdown.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace shared_ui::components::dropdown;

// The numbers follow from a 4 px gap to the anchor, an 8 px margin to the window and a least width
// of 160. In the first case left is 1280 - 8 - 160 = 1112 and edge is 100 + 30 + 4 = 134.
TEST(Dropdown, ListPlacement) {
  struct Case {
    Anchor anchor;
    double width, height;
    // edge is measured from the window's top when the list opens below, and from its bottom when
    // it opens above: 800 - 700 + 4 = 104 in the third case.
    double left, edge, min_width, max_height;
    bool above;
  };
  // Room below is the height less the anchor's bottom less 12: 800 - 730 - 12 = 58. With 308 below
  // and 388 above the list goes up, but with 408 below it stays down. In the last case the right
  // margin would allow only 170 - 8 - 160 = 2, so the left margin's 8 is used.
  const Case cases[] = {
      {{1200, 100, 100, 30}, 1280, 800, 1112, 134, 160, 320, false},  // kept 8 px inside the right edge
      {{2, 100, 200, 30}, 1280, 800, 8, 134, 200, 320, false},        // and the left edge
      {{300, 700, 100, 30}, 1280, 800, 300, 104, 160, 320, true},     // 58 below, 688 above
      {{300, 100, 100, 30}, 1280, 800, 300, 134, 160, 320, false},    // 658 below
      {{300, 52, 100, 30}, 1280, 144, 300, 86, 160, 80, false},       // 50 below, 40 above: below at least 80
      {{300, 400, 100, 30}, 1280, 750, 300, 354, 160, 320, true},     // 308 below, 388 above
      {{300, 300, 100, 30}, 1280, 750, 300, 334, 160, 320, false},    // 408 below
      {{100, 10, 100, 30}, 170, 800, 8, 44, 160, 320, false},  // both margins cannot hold: the left wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.anchor.x << "," << c.anchor.y << " in " << c.width << "x"
                                    << c.height);
    auto o = place_list(c.anchor, c.width, c.height);
    EXPECT_EQ(o.left, c.left);
    EXPECT_EQ(o.edge, c.edge);
    EXPECT_EQ(o.min_width, c.min_width);
    EXPECT_EQ(o.max_height, c.max_height);
    EXPECT_EQ(o.above, c.above);
  }
}

struct Picks {
  std::vector<Choice> seen;
};
// The root component takes no arguments, so it reaches the current Window's state through these
// pointers; one Window at a time can be in use.
Picks* picks = nullptr;
vdom::Signal<bool>* a_shown = nullptr;
vdom::Signal<bool>* b_shown = nullptr;

// The value 96000 appears twice on purpose: the button must show the first label, while the list
// marks both entries.
const std::vector<Choice> options{{"48000", "48 kHz"}, {"96000", "96 kHz"}, {"96000", "96 kHz again"}};

vdom::Node window_root() {
  auto a = dropdownProps::builder()
               .options(options)
               .value("96000")
               .onchange([](Choice c) { picks->seen.push_back(c); })
               .build();
  // The value 44100 matches no option here. B is the second dropdown, there to show what it does
  // to a list that A opened.
  auto b =
      dropdownProps::builder().options(options).value("44100").fill(true).onchange([](Choice) {}).build();
  // Reading both signals during rendering makes a later set(false) render again and remove that
  // dropdown. The open list is drawn by global_dropdown, beside them and not inside either.
  return vdom::el(
      "div", {},
      {(*a_shown)() ? vdom::component(dropdown, a) : vdom::placeholder(),
       (*b_shown)() ? vdom::component(dropdown, b) : vdom::placeholder(), vdom::component(global_dropdown)});
}

struct Window {
  Picks seen;
  vdom::Signal<bool> a{true}, b{true};
  OpenDropdownSignal open;
  nlohmann::json window_size = {1280, 800};
  // Declared last so that it is destroyed first, while the signals its components use still exist.
  std::unique_ptr<vdom::TestHarness> h;

  Window() {
    picks = &seen;
    a_shown = &a;
    b_shown = &b;
    h = std::make_unique<vdom::TestHarness>(vdom::component(window_root));
    // The shared open-list signal and the script handler must be in place before the first settle,
    // which mounts the components.
    h->runtime.provide_root_context(open);
    // Only the window size script is answered. window_size is read when the script runs, so a test
    // may change it after construction, and the captured pointer ties the handler to this object's
    // address.
    h->page->on_eval = [this](std::size_t, vdom::TestPage::Script& s) {
      if (s.text == "vexa.send([window.innerWidth, window.innerHeight])") s.to_native->send(window_size);
    };
    h->settle();
  }
  // Elements with this class, in id order (the dropdowns render in document order).
  std::vector<vdom::ElementId> all(const std::string& cls) {
    std::vector<vdom::ElementId> out;
    for (vdom::ElementId id = 1; id < 500; ++id)
      if (h->doc.exists(id) && h->doc.attribute(id, "class") == cls) out.push_back(id);
    return out;
  }
  vdom::ElementId container(bool fill) {
    // Without fill, the empty slot leaves a trailing space that the exact comparison needs.
    return all(fill ? "dropdown-container dropdown no-min-width fill"
                    : "dropdown-container dropdown no-min-width ")
        .at(0);
  }
  // With both dropdowns shown, 0 is A's button and 1 is B's.
  vdom::ElementId button(std::size_t i) { return all("button horizontal     ").at(i); }
  std::optional<vdom::ElementId> list() { return h->doc.find("class", "dropdown-content dropdown-global"); }
};

TEST(Dropdown, NearTheBottomOfThe800PixelWindowTheListOpensUpwardAndAChoiceReportsOnceAndCloses) {
  Window w;
  // Set before the click, because opening the list measures the container.
  w.h->set_rect(w.container(false), {300, 700, 100, 30});
  // The button shows the first label of the current value, and the chevron.
  EXPECT_EQ(w.h->doc.text(w.button(0)), "96 kHz");
  w.h->fire(w.button(0), "click");
  ASSERT_TRUE(w.list());
  EXPECT_EQ(*w.h->doc.attribute(*w.list(), "style"),
            "left: 300px; top: auto; bottom: 104px; min-width: 160px; max-height: 320px;");
  auto items = w.all("dropdown-link dropdown-current");
  EXPECT_EQ(items.size(), 2u);  // both options with the current value are marked
  // The comparison is on the whole attribute, so this counts only the entry that is not current.
  EXPECT_EQ(w.all("dropdown-link").size(), 1u);
  w.h->fire(items[0], "click");
  EXPECT_EQ(w.seen.seen, (std::vector<Choice>{{"96000", "96 kHz"}}));
  EXPECT_FALSE(w.list());
  EXPECT_FALSE(w.h->doc.find("class", "dropdown-overlay dropdown-global-overlay"));
}

TEST(Dropdown, OverlayAndAnyDropdownButtonCloseTheListWithoutOpeningAnother) {
  Window w;
  w.h->set_rect(w.container(false), {300, 100, 100, 30});
  // B is measurable too, so when its first click leaves no list, a failed measurement cannot be
  // the reason.
  w.h->set_rect(w.container(true), {500, 100, 100, 30});
  w.h->fire(w.button(0), "click");
  ASSERT_TRUE(w.list());
  EXPECT_EQ(*w.h->doc.attribute(*w.list(), "style"),
            "left: 300px; top: 134px; bottom: auto; min-width: 160px; max-height: 320px;");
  w.h->fire(w.button(1), "click");  // B's button only closes A's list
  EXPECT_FALSE(w.list());
  w.h->fire(w.button(1), "click");
  ASSERT_TRUE(w.list());
  w.h->fire(*w.h->doc.find("class", "dropdown-overlay dropdown-global-overlay"), "click");
  EXPECT_FALSE(w.list());
  EXPECT_TRUE(w.seen.seen.empty());
}

TEST(Dropdown, RemovingTheDropdownThatOpenedTheListClosesItAndOnlyThatOne) {
  Window w;
  w.h->set_rect(w.container(false), {300, 100, 100, 30});
  w.h->fire(w.button(0), "click");
  ASSERT_TRUE(w.list());
  // Removing B first shows that the list stays for a dropdown that did not open it.
  w.b.set(false);
  w.h->settle();
  EXPECT_TRUE(w.list());
  w.a.set(false);
  w.h->settle();
  EXPECT_FALSE(w.list());
}

TEST(Dropdown, AnUnreadableWindowSizeIs1280By800AndAnUnmeasuredDropdownOpensNothing) {
  // None of these holds two numbers.
  for (nlohmann::json size : {nlohmann::json("big"), nlohmann::json{1000}, nlohmann::json{1000, "800"}}) {
    Window w;
    w.window_size = size;
    // Left is again 1280 - 8 - 160 = 1112 and bottom 800 - 700 + 4 = 104, values that only the
    // fallback size gives.
    w.h->set_rect(w.container(false), {1250, 700, 100, 30});
    w.h->fire(w.button(0), "click");
    ASSERT_TRUE(w.list());
    EXPECT_EQ(*w.h->doc.attribute(*w.list(), "style"),
              "left: 1112px; top: auto; bottom: 104px; min-width: 160px; max-height: 320px;")
        << size;
  }
  Window w;  // no rectangle for the container: its query fails
  w.h->fire(w.button(0), "click");
  EXPECT_FALSE(w.list());
}

vdom::Signal<std::optional<std::string>>* label_prop = nullptr;
vdom::Node labelled() {
  auto b = dropdownProps::builder().options(options).value("1").onchange([](Choice) {});
  // The label is left unset for nullopt, so the component must look one up from its value, and "1"
  // matches no option.
  if (auto l = (*label_prop)()) b.label(*l);
  return vdom::component(dropdown, b.build());
}

TEST(Dropdown, AGivenLabelWinsAndAValueWithoutOptionShowsAnEmptyLabel) {
  vdom::Signal<std::optional<std::string>> label(std::string("Rate"));
  label_prop = &label;
  vdom::TestHarness h(vdom::component(labelled));
  h.settle();
  const auto box = *h.doc.find("class", "label no-min-width nowrap-elipsis fill text-center");
  EXPECT_EQ(h.doc.text(box), "Rate");
  label.set(std::nullopt);
  h.settle();
  EXPECT_EQ(h.doc.text(box), "");
  EXPECT_TRUE(h.doc.find("class", "padding-right"));  // the chevron stays
}

}  // namespace
