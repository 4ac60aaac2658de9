// The shared button's element: class slots, label box, icon and chevron, and which mouse
// events reach its callbacks and its ancestors.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared-ui/src/components/button.hpp"
#include "shared-ui/src/icons.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace shared_ui::components::button;

// The root component takes no arguments, so the props reach it through this pointer. It must be
// set before the harness renders.
const default_buttonProps* shown = nullptr;
vdom::Node one_button() { return vdom::el("div", {}, {vdom::component(default_button, *shown)}); }

// Renders the button alone and returns its markup. The harness ends with the call, so p needs to
// live only that long.
std::string render(const default_buttonProps& p) {
  shown = &p;
  vdom::TestHarness h(vdom::component(one_button));
  h.settle();
  auto html = h.html();
  // The wrapper adds 5 characters in front and 6 behind, 11 in all: "<div>ab</div>" has 13, so 2
  // are kept from position 5.
  return html.substr(5, html.size() - 11);  // without the wrapping div
}

TEST(Button, ClassSlotsLabelIconAndChevron) {
  const std::string none = "<!---->";  // an empty slot
  const std::string chevron =
      "<img draggable=\"false\" class=\"padding-right\" src=\"" + shared_ui::icons::DOWN.url() + "\">";
  const auto label = [](const std::string& align, const std::string& text) {
    return "<div class=\"label no-min-width nowrap-elipsis fill " + align + "\">" + text + "</div>";
  };
  // Five optional class slots follow "horizontal": toggled, type, hint, fill and the caller's
  // class. An empty slot keeps its separating space, hence the five trailing spaces, and the
  // comparisons here depend on them.
  const std::string plain = "<button class=\"button horizontal     \" title=\"\">";
  struct Case {
    default_buttonPropsBuilder props;
    std::string html;
  };
  // Children come in a fixed order: icon, label box, chevron. keep_label without a label still
  // draws an empty box and adds the chevron. Alignment 1 is left and 2 is right; the default and
  // the unknown value 7 both give the centre.
  const Case cases[] = {
      {default_buttonProps::builder(), plain + none + none + none + "</button>"},
      {default_buttonProps::builder().keep_label(true),
       plain + none + label("text-center", "") + chevron + "</button>"},
      {default_buttonProps::builder().label("Save").align(1),
       plain + none + label("text-left", "Save") + none + "</button>"},
      {default_buttonProps::builder().label("Save").align(2).button_type(ButtonType::FlatMini),
       "<button class=\"button horizontal  flat mini   \" title=\"\">" + none + label("text-right", "Save") +
           none + "</button>"},
      {default_buttonProps::builder().label("Save").align(7),
       plain + none + label("text-center", "Save") + none + "</button>"},
      {default_buttonProps::builder()
           .toggled(true)
           .button_type(ButtonType::Flat)
           .hint("Run (Space)")
           .fill(true)
           .class_("kv-run")
           .disabled(true)
           .icon(shared_ui::icons::PLAY),
       "<button class=\"button horizontal toggled flat hint fill kv-run\" disabled=\"true\" title=\"Run "
       "(Space)\" aria-label=\"Run (Space)\"><img draggable=\"false\" src=\"" +
           shared_ui::icons::PLAY.url() + "\">" + none + none + "</button>"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.props.build()), c.html);
}

// What screen readers read: an icon says nothing to them, so a button without a label is named by
// its hint or its given name; a toggle tells whether it is on, a button that only looks toggled
// does not.
TEST(Button, NamesAndPressedStatesForScreenReaders) {
  const auto& icon = shared_ui::icons::PLAY;
  struct Case {
    default_buttonPropsBuilder props;
    // The exact text between the title's closing quote and the end of the button's opening tag, so
    // an unexpected extra attribute fails too.
    std::string attributes;  // after the class and title
  };
  // A visible label makes the hint unnecessary as a name, but a given name is written even beside
  // a label. pressed(false) still writes aria-pressed="false", because an unpressed toggle is a
  // toggle, while toggled(true) writes no state at all.
  const Case cases[] = {
      {default_buttonProps::builder().icon(icon).hint("Run (Space)"), " aria-label=\"Run (Space)\""},
      {default_buttonProps::builder().icon(icon).label("Run").hint("Run (Space)"), ""},
      {default_buttonProps::builder().icon(icon), ""},
      {default_buttonProps::builder().icon(icon).name("Increase"), " aria-label=\"Increase\""},
      {default_buttonProps::builder().label("Ch 1").keep_label(true).name("Mic: Ch 1"),
       " aria-label=\"Mic: Ch 1\""},
      {default_buttonProps::builder().icon(icon).hint("Show").pressed(true),
       " aria-label=\"Show\" aria-pressed=\"true\""},
      {default_buttonProps::builder().icon(icon).hint("Show").pressed(false),
       " aria-label=\"Show\" aria-pressed=\"false\""},
      {default_buttonProps::builder().icon(icon).hint("Stop (Space)").toggled(true),
       " aria-label=\"Stop (Space)\""},
  };
  for (const auto& c : cases) {
    const std::string html = render(c.props.build());
    const auto from = html.find("title=");
    // The first ">" closes the button's own tag, since the button is the outermost element and
    // none of these attribute values holds that character.
    const auto to = html.find('>');
    ASSERT_NE(from, std::string::npos) << html;
    // The inner search finds the quote that opens the title and the outer one the quote that
    // closes it; the last + 1 steps past it. For title="" the result starts right after the two
    // quotes.
    const auto after_title = html.find('"', html.find('"', from) + 1) + 1;
    EXPECT_EQ(html.substr(after_title, to - after_title), c.attributes) << html;
  }
  EXPECT_NE(render(default_buttonProps::builder().hint("Show").pressed(true).build()).find("toggled"),
            std::string::npos)
      << "a toggle that is on looks toggled";
}

// In a labelled row a button's own text ("On", "Normal", its hint) says too little: the row's
// label comes first. A given name stays as it is.
TEST(Button, InALabelledRowTheRowsLabelComesFirst) {
  const auto& icon = shared_ui::icons::PLAY;
  struct Case {
    default_buttonPropsBuilder props;
    // nullopt stands for a button outside a labelled row.
    std::optional<std::string> row;
    std::optional<std::string> name;
  };
  // The row's label is put in front only where it adds something. A button labelled "Fit" in the
  // row "Fit" gets no name, as "Fit: Fit" would repeat itself, and an icon with no text of its own
  // gets none either.
  const Case cases[] = {
      {default_buttonProps::builder().label("On").pressed(true), "Find on start", "Find on start: On"},
      {default_buttonProps::builder().label("On").pressed(true), std::nullopt, std::nullopt},
      {default_buttonProps::builder().icon(icon).hint("Lock the level"), "Offset dB", "Offset dB: Lock the level"},
      {default_buttonProps::builder().icon(icon).name("Delay ms: Increase"), "Delay ms", "Delay ms: Increase"},
      {default_buttonProps::builder().icon(icon), "Delay ms", std::nullopt},
      {default_buttonProps::builder().label("Fit"), "Fit", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accessible_name(c.props.build(), c.row), c.name) << c.row.value_or("no row");
}

TEST(Button, OnlyThePrimaryPressReachesOnmousedownAndClicksAndBlursStopAtTheButton) {
  // Static, because the captureless handlers and the local struct below cannot use automatic
  // variables of this function. It outlives the test, so it is cleared for the case that the test
  // runs again in one process.
  static std::vector<std::string> seen;
  seen.clear();
  static default_buttonProps props =
      default_buttonProps::builder()
          .label("Go")
          .onclick([](vdom::Event&) { seen.push_back("click"); })
          .onblur([](vdom::Event&) { seen.push_back("blur"); })
          .onmousedown([](vdom::Event& e) { seen.push_back("down " + std::to_string(e.mouse().button)); })
          .build();
  struct Root {
    static vdom::Node render() {
      // The text is captured by value, as the handlers run long after render has returned.
      auto log = [](std::string what) { return [what](vdom::Event&) { seen.push_back("parent " + what); }; };
      return vdom::el("div",
                      {vdom::on("click", log("click")), vdom::on("blur", log("blur")),
                       vdom::on("mousedown", log("mousedown"))},
                      {vdom::component(default_button, props)});
    }
  };
  vdom::TestHarness h(vdom::component(&Root::render));
  h.settle();
  // The lookup compares the whole class attribute, so the spaces of the five empty slots are part
  // of it.
  const auto b = *h.doc.find("class", "button horizontal     ");
  for (int button : {0, 1, 2}) h.fire(b, "mousedown", {{"button", button}});
  h.fire(b, "click", {{"button", 0}});
  h.fire(b, "blur", {});
  // Only button 0 reaches the button's own handler, ahead of the parent's, yet all three presses
  // go on to the parent. The click and the blur leave no "parent" entry, which shows that they
  // stopped at the button.
  EXPECT_EQ(seen, (std::vector<std::string>{"down 0", "parent mousedown", "parent mousedown",
                                            "parent mousedown", "click", "blur"}));
}

}  // namespace
