// The stepper: the text it shows, what it commits (finite numbers only) and when, its
// buttons, and the scripts that keep the page's field in step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shared-ui/src/components/number_parse.hpp"
#include "shared-ui/src/components/stepper.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace shared_ui::components;
using namespace shared_ui::components::stepper;

TEST(Stepper, ValueText) {
  struct Case {
    double value;
    std::uint16_t decimals;
    const char* text;
  };
  // Trailing zeros go (3 at one decimal is "3"), and a value rounded to zero loses its sign (-0.04
  // gives "0"). 1.25 is exact in binary, a true tie, and goes to the even digit, "1.2". 0.3 - 0.1
  // lies just under 0.2 and still shows "0.2".
  const Case cases[] = {{2.5, 2, "2.5"},      {3, 1, "3"},           {1.25, 1, "1.2"}, {-0.04, 1, "0"},
                        {1234.56, 0, "1235"}, {0.3 - 0.1, 1, "0.2"}, {100, 0, "100"},  {-2.5, 3, "-2.5"}};
  for (const auto& c : cases) EXPECT_EQ(value_text(c.value, c.decimals, false), c.text) << c.value;
  // The last argument blanks the text whatever the value, which is how a disabled stepper's field
  // comes to be empty.
  EXPECT_EQ(value_text(7, 1, true), "");
}

TEST(Stepper, OnlyFiniteDecimalNumbersParse) {
  for (const char* good : {"12.5", "-3", "+4", "1e3", ".5", "5."}) EXPECT_TRUE(parse_decimal(good)) << good;
  // The whole text must be a number, so "12a", "1,5" and the leading space in " 1" fail. "1e999"
  // is well formed but beyond the range of a double.
  for (const char* bad :
       {"", "-", "+", "inf", "-inf", "nan", "infinity", "0x10", "1e999", "1,5", " 1", "+-1", "12a"})
    EXPECT_FALSE(parse_decimal(bad)) << bad;
  EXPECT_EQ(*parse_decimal("+4"), 4);
}

// value and disabled are signals, so setting them renders the stepper again. step is a plain field
// and is taken in only when something else causes a render.
struct Owner {
  vdom::Signal<double> value{5};
  vdom::Signal<bool> disabled{false};
  double step = 0.5;
  std::vector<double> reported;
};
// Points to the Owner of the Stepper built last, so after a second one is built the first must not
// be driven any more.
Owner* owner = nullptr;

// The owner stores every committed number, as the window's cards do.
vdom::Node stepper_root() {
  return vdom::component(default_stepper, default_stepperProps::builder()
                                              .value(owner->value())
                                              .step(owner->step)
                                              .decimals(1)
                                              .disabled(owner->disabled())
                                              .onchange([](double v) {
                                                // Reported before it is stored, so reported lists
                                                // each commit in order, even one whose number equals
                                                // the value already held.
                                                owner->reported.push_back(v);
                                                owner->value.set(v);
                                              })
                                              .build());
}

struct Stepper {
  Owner o;
  vdom::TestHarness h{vdom::component(stepper_root)};
  vdom::ElementId input = 0;
  std::string id;

  Stepper() {
    // Must come before settle(), because stepper_root reads its properties through this pointer.
    owner = &o;
    h.settle();
    input = *h.doc.find("class", "stepper");
    id = *h.doc.attribute(input, "id");
  }
  // Only changes the pending text, as typing does. A commit needs Enter, a focus-out or a change
  // event.
  void type(const std::string& text) { h.fire(input, "input", {{"value", text}}); }
  void key(const std::string& key, bool composing = false) {
    h.fire(input, "keydown", {{"key", key}, {"isComposing", composing}});
  }
  std::vector<vdom::ElementId> buttons() {
    std::vector<vdom::ElementId> out;
    // Finds the buttons by their exact class text, spaces included, among element ids 1 to 99. The
    // ids rise, and the tests rely on the first being the minus button and the second the plus
    // button.
    for (vdom::ElementId i = 1; i < 100; ++i)
      if (h.doc.exists(i) && h.doc.attribute(i, "class") == "button horizontal  flat   ") out.push_back(i);
    return out;
  }
  std::string last_script() { return h.page->scripts.back()->text; }
  // The script that puts the stored value back. Unlike the refresh script, it writes even when the
  // field has the focus.
  std::string reset_script(const std::string& text) {
    return "{ const el = document.getElementById(\"" + id + "\"); if (el) el.value = \"" + text + "\"; }";
  }
};

TEST(Stepper, EnterCommitsTheTypedNumberOnceAndTheFocusOutPutsTheStoredValueBack) {
  Stepper s;
  EXPECT_EQ(s.h.doc.outer_html(s.input),
            "<input id=\"" + s.id +
                "\" class=\"stepper\" type=\"number\" autocomplete=\"off\" value=\"5\" step=\"0.5\">");
  s.type("12");
  s.type("12.5");
  s.key("Enter");
  EXPECT_EQ(s.o.reported, (std::vector<double>{12.5}));
  // The page blurs the field after the Enter: the focus-out commits nothing more.
  s.h.fire(s.input, "focusout", {});
  EXPECT_EQ(s.o.reported, (std::vector<double>{12.5}));
  EXPECT_EQ(s.last_script(), s.reset_script("12.5"));
  // Keys while composing, and other keys, commit nothing.
  s.type("3");
  // An Enter during composition confirms the input method's text and is not meant for the field,
  // so the pending "3" stays uncommitted.
  s.key("Enter", true);
  s.key("ArrowUp");
  EXPECT_EQ(s.o.reported.size(), 1u);
}

// Chromium follows the Enter with a change event carrying the same text, and leaving the
// field may bring another: each value of an edit is reported once, and a new edit reports
// its number even when it equals the last one.
TEST(Stepper, AnEditReportsEachValueOnce) {
  Stepper s;
  s.type("12.5");
  s.key("Enter");
  s.h.fire(s.input, "change", {{"value", "12.5"}});
  s.h.fire(s.input, "focusout", {});
  // The comparison is between numbers, not texts: "12.50" is the 12.5 already reported in this
  // edit.
  s.h.fire(s.input, "change", {{"value", "12.50"}});
  EXPECT_EQ(s.o.reported, (std::vector<double>{12.5}));
  s.h.fire(s.input, "change", {{"value", "13"}});  // another value of the same edit
  EXPECT_EQ(s.o.reported, (std::vector<double>{12.5, 13}));

  // The value is 5 again although 13 was reported last. Typing starts a new edit, so the Enter
  // reports 13 once more, while the change event after it belongs to the same edit and adds
  // nothing.
  s.o.value.set(5);  // the owner held the value back
  s.h.settle();
  s.type("13");
  s.key("Enter");
  s.h.fire(s.input, "change", {{"value", "13"}});
  EXPECT_EQ(s.o.reported, (std::vector<double>{12.5, 13, 13}));
}

TEST(Stepper, TextThatIsNoFiniteNumberCommitsNothing) {
  for (const char* text : {"-", "inf", "nan", "0x1p3", ""}) {
    Stepper s;
    s.type(text);
    s.key("Enter");
    // Typed again so that the focus-out has a pending text of its own to refuse, whatever the
    // Enter did with the first.
    s.type(text);
    s.h.fire(s.input, "focusout", {});
    s.h.fire(s.input, "change", {{"value", text}});
    EXPECT_TRUE(s.o.reported.empty()) << text;
    EXPECT_EQ(s.last_script(), s.reset_script("5"));
  }
}

TEST(Stepper, LeavingTheFieldCommitsOnceAndTheChangeEventCommitsTheFieldsText) {
  Stepper s;
  s.type("7");
  s.h.fire(s.input, "focusout", {});
  // The first focus-out used up the pending text, so the second has nothing to commit.
  s.h.fire(s.input, "focusout", {});
  EXPECT_EQ(s.o.reported, (std::vector<double>{7}));
  s.type("8");
  s.h.fire(s.input, "change", {{"value", "9"}});  // the change takes the pending text away
  // Had the "8" still been pending, this Enter would have reported it as a third number.
  s.key("Enter");
  EXPECT_EQ(s.o.reported, (std::vector<double>{7, 9}));
}

TEST(Stepper, ButtonsStepFromFiniteValuesOnlyAndADisabledStepperReportsNothing) {
  Stepper s;
  auto b = s.buttons();
  ASSERT_EQ(b.size(), 2u);
  // With a step of 0.5 from 5: minus gives 4.5, then plus gives 5 and 5.5. Each click starts from
  // the value the owner stored after the one before.
  s.h.fire(b[0], "click");
  s.h.fire(b[1], "click");
  s.h.fire(b[1], "click");
  EXPECT_EQ(s.o.reported, (std::vector<double>{4.5, 5, 5.5}));
  s.o.value.set(std::nan(""));
  s.h.settle();
  // The value is NaN, so there is nothing to step from and no report.
  s.h.fire(b[0], "click");
  s.o.value.set(std::numeric_limits<double>::max());
  s.h.settle();
  s.h.fire(b[1], "click");  // max + 0.5 is max again: finite
  // Set before the signal, so that the render which follows takes the new step in. max - 1 rounds
  // to max in a double, and adding a step of max overflows.
  s.o.step = std::numeric_limits<double>::max();
  s.o.value.set(std::numeric_limits<double>::max() - 1);
  s.h.settle();
  s.h.fire(b[1], "click");  // would overflow to infinity
  // Three from the first clicks and one for max + 0.5. The NaN and the overflow added none.
  EXPECT_EQ(s.o.reported.size(), 4u);

  s.o.value.set(5);
  s.o.disabled.set(true);
  s.h.settle();
  EXPECT_TRUE(s.h.doc.find("class", "horizontal stepper-wrapper disabled "));
  EXPECT_EQ(*s.h.doc.attribute(s.input, "disabled"), "true");
  EXPECT_EQ(*s.h.doc.attribute(s.input, "value"), "");
  // The clicks are fired straight at the elements found earlier, so it is the stepper itself that
  // has to ignore them while disabled.
  s.h.fire(b[0], "click");
  s.h.fire(b[1], "click");
  EXPECT_EQ(s.o.reported.size(), 4u);
}

TEST(Stepper, TheFieldIsRefreshedWhenItsTextChangesAndIdsAreNeverReused) {
  Stepper s;
  // The refresh leaves a focused field alone, so it cannot overwrite what the user is typing, and
  // it writes only when the text differs.
  const std::string refresh =
      "{ const el = document.getElementById(\"" + s.id +
      "\"); if (el && el !== document.activeElement && el.value !== \"5\") el.value = \"5\"; }";
  ASSERT_FALSE(s.h.page->scripts.empty());
  EXPECT_EQ(s.h.page->scripts.front()->text, refresh);
  const auto scripts = s.h.page->scripts.size();
  // At one decimal 5.01 shows as "5", and the refresh depends on the shown text, not on the number
  // behind it.
  s.o.value.set(5.01);  // shows "5" again: no refresh
  s.h.settle();
  EXPECT_EQ(s.h.page->scripts.size(), scripts);
  s.o.value.set(6);
  s.h.settle();
  ASSERT_EQ(s.h.page->scripts.size(), scripts + 1);
  EXPECT_NE(s.last_script().find("el.value = \"6\""), std::string::npos);

  // Built while the first is still alive. Its id carries the next number, so the scripts, which
  // look fields up by id, cannot reach the wrong one.
  Stepper t;
  const auto n = std::stoull(s.id.substr(std::string("stepper-input-").size()));
  EXPECT_EQ(t.id, "stepper-input-" + std::to_string(n + 1));
}

}  // namespace
