// The text field: its attributes, the masking probe, the keys it reports, and the scripts
// that put the owner's value into the page's field.
#include <gtest/gtest.h>

#include "shared-ui/src/components/text_input.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

namespace {

using namespace shared_ui::components::text_input;

// Plays the component that owns the field's value. Text reported through oninput lands in seen and
// is not copied back to value, so a test decides on its own when the owner's value changes.
struct Owner {
  vdom::Signal<std::string> value{std::string("abc")};
  vdom::Signal<bool> masked{false};
  bool autofocus = false, decimal = false;
  std::vector<std::string> seen;
};
// field_root and its callbacks look this up when they run, so they serve the Field constructed
// last. A test with two Fields must finish driving the first before it constructs the second.
Owner* owner = nullptr;

// value and masked are signals, so setting one and settling renders the field again. autofocus and
// decimal are plain bools and must be set before the first render.
vdom::Node field_root() {
  return vdom::component(text_input, text_inputProps::builder()
                                         .value(owner->value())
                                         .class_("fill")
                                         .placeholder("Name")
                                         .masked(owner->masked())
                                         .autofocus(owner->autofocus)
                                         .decimal(owner->decimal)
                                         .oninput([](std::string t) { owner->seen.push_back("input " + t); })
                                         .onenter([] { owner->seen.push_back("enter"); })
                                         .onescape([] { owner->seen.push_back("escape"); })
                                         .build());
}

// Compared for equality with the scripts the page was given, so it has to match the component's
// probe character for character.
const std::string probe = "return CSS.supports('-webkit-text-security', 'disc');";

// o is declared before h, so the harness is destroyed first, while the signals its components read
// still exist.
struct Field {
  Owner o;
  std::unique_ptr<vdom::TestHarness> h;
  vdom::ElementId input = 0;
  std::string id;

  // The owner pointer and its settings come before the harness, because rendering field_root
  // dereferences owner. The generated id is read back from the page since the expected scripts are
  // built from it.
  explicit Field(bool masked = false, bool autofocus = false, bool decimal = false) {
    owner = &o;
    o.masked.set(masked);
    o.autofocus = autofocus;
    o.decimal = decimal;
    h = std::make_unique<vdom::TestHarness>(vdom::component(field_root));
    h->settle();
    input = *h->doc.find("placeholder", "Name");
    id = *h->doc.attribute(input, "id");
  }
  std::vector<std::string> scripts() {
    std::vector<std::string> out;
    for (auto& s : h->page->scripts) out.push_back(s->text);
    return out;
  }
  void key(const char* key, bool composing = false) {
    h->fire(input, "keydown", {{"key", key}, {"isComposing", composing}});
  }
};

TEST(TextInput, AttributesOfAPlainAndADecimalField) {
  Field f;
  EXPECT_EQ(f.h->doc.outer_html(f.input),
            "<input id=\"" + f.id +
                "\" type=\"text\" class=\"fill\" autocomplete=\"off\" style=\"\" "
                "placeholder=\"Name\" value=\"abc\">");
  // Constructed right after f, with no field between them. "text-input-" is 11 characters long, so
  // substr(11) leaves the number: after "text-input-7" this field must be "text-input-8".
  Field d(false, false, true);
  EXPECT_EQ(*d.h->doc.attribute(d.input, "inputmode"), "decimal");
  // Ids follow creation order.
  EXPECT_EQ(d.id, "text-input-" + std::to_string(std::stoull(f.id.substr(11)) + 1));
}

TEST(TextInput, AMaskedFieldUsesTextSecurityOnlyWhereThePageSupportsIt) {
  // The string "true" is the edge case: only a JSON boolean true counts as support, and any other
  // answer leaves the field a password input.
  for (nlohmann::json answer : {nlohmann::json(true), nlohmann::json(false), nlohmann::json("true")}) {
    Field f(true);
    const auto masked_attrs = [&] {
      return std::vector<std::optional<std::string>>{
          f.h->doc.attribute(f.input, "type"), f.h->doc.attribute(f.input, "class"),
          f.h->doc.attribute(f.input, "autocorrect"), f.h->doc.attribute(f.input, "autocapitalize"),
          f.h->doc.attribute(f.input, "spellcheck")};
    };
    using V = std::vector<std::optional<std::string>>;
    EXPECT_EQ(masked_attrs(), (V{"password", "fill", "off", "off", "false"}));  // no answer yet
    // Searches for the probe instead of assuming its position; at() throws if the field never
    // asked, so the loop cannot run past the end.
    std::size_t i = 0;
    while (f.h->page->scripts.at(i)->text != probe) ++i;
    f.h->page->finish(i, answer);
    f.h->settle();
    if (answer == true)
      EXPECT_EQ(masked_attrs(), (V{"text", "fill masked", "off", "off", "false"}));
    else
      EXPECT_EQ(masked_attrs(), (V{"password", "fill", "off", "off", "false"})) << answer;
  }
  Field plain;
  for (const char* a : {"autocorrect", "autocapitalize", "spellcheck", "inputmode"})
    EXPECT_FALSE(plain.h->doc.attribute(plain.input, a)) << a;
  // An unmasked field has no use for the answer and must not ask.
  EXPECT_EQ(std::ranges::count(plain.scripts(), probe), 0);
}

TEST(TextInput, KeysAndInputReachTheOwnerExceptWhileComposing) {
  Field f;
  f.h->fire(f.input, "input", {{"value", "abcd"}});
  f.key("Enter", true);
  f.key("Escape", true);
  f.key("Enter");
  f.key("Escape");
  f.key("a");
  EXPECT_EQ(f.o.seen, (std::vector<std::string>{"input abcd", "enter", "escape"}));
}

TEST(TextInput, OutsideValuesAreOfferedOncePerChangeAndAfterEnterAsCommitted) {
  Field f;
  // Builds the expected script for this field; committed is the only flag that varies here, and it
  // tells a value following Enter from any other change.
  auto outside = [&](bool committed, const std::string& v) {
    return outside_value_script(f.id, false, committed, v, false);
  };
  EXPECT_EQ(f.scripts(), (std::vector<std::string>{typing_time_script(f.id), outside(false, "abc")}));
  // Drops the mount scripts so that the next check sees only what the renders below add.
  f.h->page->scripts.clear();
  f.o.masked.set(false);  // a render with the same value offers nothing
  f.o.value.set("abc");
  f.h->settle();
  EXPECT_TRUE(f.scripts().empty());

  f.key("Enter");
  f.o.value.set("kept");
  f.h->settle();
  f.h->fire(f.input, "input", {{"value", "kep"}});  // typing after Enter clears the commit
  f.o.value.set("typed");
  f.h->settle();
  // Enter followed by more typing before the owner answers: the commit is already cleared when
  // "later" arrives, so it is offered as uncommitted.
  f.key("Enter");
  f.h->fire(f.input, "input", {{"value", "x"}});
  f.o.value.set("later");
  f.h->settle();
  EXPECT_EQ(f.scripts(), (std::vector<std::string>{outside(true, "kept"), outside(false, "typed"),
                                                   outside(false, "later")}));

  f.h->page->scripts.clear();
  // Leaving the field hands over the owner's latest value, "later", although the last text typed
  // was "x".
  f.h->fire(f.input, "focusout", {});
  EXPECT_EQ(f.scripts(), (std::vector<std::string>{focus_out_script(f.id, "later", false)}));
}

TEST(TextInput, AutofocusFocusesOnceMounted) {
  Field f(false, true);
  // Position 1 holds the first outside value in a field without autofocus; here the focus request
  // takes that place.
  EXPECT_EQ(f.scripts().at(1), focus_script(f.id));
}

TEST(TextInput, ValuesGoIntoScriptsAsLiterals) {
  const std::string script = focus_out_script("text-input-0", "a\"b</script>\xE2\x80\xA8", true);
  EXPECT_NE(script.find("el.value = \"a\\\"b</script>\\u2028\";"), std::string::npos) << script;
  EXPECT_NE(script.find("if (true) el.scrollLeft"), std::string::npos);
  // The value is a backslash and a single quote. The backslash is doubled, while the single quote
  // stays as it is inside a double-quoted literal.
  const std::string outside = outside_value_script("text-input-0", false, true, "\\'", true);
  EXPECT_NE(outside.find("put(\"\\\\'\");"), std::string::npos) << outside;
  EXPECT_NE(outside.find("if (true || el !== document.activeElement)"), std::string::npos);
}

}  // namespace
