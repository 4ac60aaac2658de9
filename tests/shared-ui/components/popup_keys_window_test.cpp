// A drop-down and a context menu in a real WebKitGTK window under Xvfb, driven by real keys: a
// focused drop-down opens its list from the keyboard, the list and the menu take the keys they
// handle away from the window's own key listener, choose as a click does and give the focus back
// when they close; a focused row opens its menu with the menu key or Shift+F10.
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shared-ui/src/components/context_menu.hpp"
#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/events/window_events.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
using namespace shared_ui::components;

// What the page did, as the test reads it back.
struct Seen {
  // Filled by the listener in popup_window. A key that a list or menu takes leaves no entry here,
  // so the tests prove their point by an absence.
  std::vector<std::string> window_keys;  // the codes the window's own key listener received
  std::vector<std::string> picks;        // choices and menu entries, in order
};
// The page's callbacks cannot reach the fixture, so they write through this pointer without a null
// check. SetUp sets it before it opens the shell.
Seen* seen = nullptr;

// The row's fixed place, x 300 to 500 and y 200 to 230 in a 640 by 480 window, gives the menu test
// a rectangle to find the popup's corner in.
const char* const popup_css =
    "body { margin: 0; font: 14px sans-serif } .dropdown-overlay, .context-menu-overlay { position: fixed; "
    "inset: 0 } .dropdown-content, .context-menu-popup { position: fixed; background: white } "
    ".row { position: fixed; left: 300px; top: 200px; width: 200px; height: 30px }";

// The drop-down and global_dropdown share the open signal through the context, which is provided
// before either is built. The value starts at "b", so the first list opens on Beta.
vdom::Node popup_window() {
  auto open = vdom::use_hook<dropdown::OpenDropdownSignal>([] { return dropdown::OpenDropdownSignal(); });
  vdom::provide_context(open);
  auto value = vdom::use_signal<std::string>("b");
  auto menu_at = vdom::use_hook<context_menu::Position>([] { return context_menu::Position(); });
  shared_ui::events::use_window_events([](const nlohmann::json& m) {
    // Records the code, which names the physical key ("KeyX", "ArrowDown"), not the character
    // typed. Other event types are dropped, so one press does not count again on release.
    if (m.value("type", "") == "keydown") seen->window_keys.push_back(m.value("code", ""));
  });
  // The label is captured by value, because the handler runs long after this call has returned.
  const auto entry = [](std::string label) {
    return vdom::component(
        context_menu::context_menu_item,
        context_menu::context_menu_itemProps{label, [label](vdom::Event&) { seen->picks.push_back(label); }});
  };
  return vdom::el(
      "div", {},
      {vdom::el("style", {}, {vdom::text(popup_css)}),
       vdom::component(dropdown::dropdown, dropdown::dropdownProps::builder()
                                               .options({{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}})
                                               .value(value())
                                               .onchange([value](dropdown::Choice c) {
                                                 // A choice is a pair of value and label: picking
                                                 // Alpha records "Alpha" but stores "a", and the next
                                                 // render passes that to the drop-down.
                                                 seen->picks.push_back(c.second);
                                                 value.set(c.first);
                                               })
                                               .build()),
       vdom::el("div",
                {vdom::attr("class", "row"), vdom::attr("tabindex", "0"),
                 vdom::on("contextmenu",
                          [menu_at](vdom::Event& e) {
                            // Keeps WebKit's own context menu from opening over the page's. The
                            // event's coordinates become the popup's position, also when the event
                            // comes from the keyboard.
                            e.prevent_default();
                            menu_at.set(std::pair{e.mouse().clientX, e.mouse().clientY});
                          })},
                {vdom::text("Position 1")}),
       vdom::component(
           context_menu::context_menu,
           context_menu::context_menuProps{menu_at, vdom::fragment({entry("Rename"), entry("Delete")}), {}}),
       vdom::el("p", {vdom::attr("id", "count")}, {vdom::text("ready")}),
       vdom::component(dropdown::global_dropdown)});
}

// Each test gets its own window and record, and drives the page with real key presses while
// reading it back through scripts. Page state changes some time after a key, so the helpers poll
// up to a deadline instead of looking once.
class PopupKeys : public testing::Test {
 protected:
  void SetUp() override {
    seen = &record;
    auto failure = environment.start_gtk();
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the shell
    // without checking it.
    ASSERT_FALSE(failure) << *failure;
    vexa_desktop::config::Config config;
    config.window.title = "Lists";
    config.window.inner_size = {640, 480};
    shell = open_shell(config, vdom::component(popup_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(page_shows(view(), "ready", 120s)) << "the page never showed the first render";
    // A rendered page is not enough: the keys go to the GTK window, so it must be mapped before
    // the first one is pressed.
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell->window().window())); }, 30s));
  }
  void TearDown() override { EXPECT_TRUE(environment.errors().empty()); }

  WebKitWebView* view() { return shell->window().web_view(); }
  // A script that gives no answer turns into a text that no expectation matches, so the comparison
  // fails with a readable message. It also serves to run scripts for their effect alone, such as
  // focus().
  std::string text(const std::string& script) { return page_text(view(), script).value_or("<no answer>"); }
  bool shows(const std::string& script, const std::string& expected) {
    return run_until([&] { return text(script) == expected; }, 30s);
  }
  void key(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    press_key(shell->window().window(), keyval, modifiers);
  }
  // What has the focus: "button" for the drop-down's button, else its role (if any) and text.
  std::string focused() {
    // An open list on its second choice gives "option Beta". The row has no role, so it gives just
    // "Position 1". The body counts as no focus at all.
    return text(
        "(() => { const a = document.activeElement; if (!a || a === document.body) return 'nothing';"
        " if (a.tagName === 'BUTTON') return 'button';"
        " return (a.getAttribute('role') ? a.getAttribute('role') + ' ' : '') + a.textContent.trim(); })()");
  }
  // Tests wait on this before the next key, since a key pressed too early would go to whatever
  // still has the focus.
  bool focus_comes_to(const std::string& expected) {
    return run_until([&] { return focused() == expected; }, 30s);
  }
  // The window's key listener has had every key before the last one pressed: a key it never
  // receives is one taken by the list or the menu.
  void keys_settled() {
    // The x is a marker that the window's listener does receive. Keys arrive in order, so once
    // KeyX is the last entry, earlier keys have either been recorded or been taken. Call it with
    // the popup closed.
    key(GDK_KEY_x);
    ASSERT_TRUE(
        run_until([&] { return !record.window_keys.empty() && record.window_keys.back() == "KeyX"; }, 30s));
  }
  std::vector<std::string> window_keys_then_clear() {
    keys_settled();
    // A moved-from vector has no specified content, hence the clear. The last entry is the KeyX
    // marker, which is no part of the test's own keys and is dropped.
    auto keys = std::move(record.window_keys);
    record.window_keys.clear();
    keys.pop_back();
    return keys;
  }

  // Declared before the environment and the shell and so destroyed after them: callbacks that
  // still run while the window closes find a live record behind the seen pointer.
  Seen record;
  WindowTestEnvironment environment;
  std::unique_ptr<OpenShell> shell;
};

TEST_F(PopupKeys, AFocusedDropDownOpensFromTheKeyboardAndItsListTakesTheKeys) {
  const std::string button = "document.querySelector('.dropdown-container button')";
  EXPECT_EQ(
      text(button + ".getAttribute('aria-haspopup') + ' ' + " + button + ".getAttribute('aria-expanded')"),
      "listbox false");
  text(button + ".focus()");
  ASSERT_EQ(focused(), "button");

  // Down opens the list on the current choice; the arrows, Home and End move; Enter picks.
  key(GDK_KEY_Down);
  ASSERT_TRUE(focus_comes_to("option Beta")) << focused();
  EXPECT_EQ(text("document.querySelector('.dropdown-global').getAttribute('role')"), "listbox");
  // aria-selected marks the stored value "b", the second of three, and not merely the focused
  // option.
  EXPECT_EQ(
      text(
          "Array.from(document.querySelectorAll('.dropdown-global > *'), o => o.getAttribute('role') + ':' + "
          "o.getAttribute('aria-selected')).join(' ')"),
      "option:false option:true option:false");
  EXPECT_EQ(text(button + ".getAttribute('aria-expanded')"), "true");
  struct Step {
    guint key;
    const char* focused;
  };
  // The list does not wrap. From Beta the focus goes Gamma, Gamma, Beta, Alpha, Alpha, Gamma,
  // Beta, Alpha. If the second Down wrapped to Alpha, the Up after it could not arrive at Beta.
  // The walk ends on Alpha, which the Enter then picks.
  for (const Step step : {Step{GDK_KEY_Down, "Gamma"}, Step{GDK_KEY_Down, "Gamma"}, Step{GDK_KEY_Up, "Beta"},
                          Step{GDK_KEY_Home, "Alpha"}, Step{GDK_KEY_Up, "Alpha"}, Step{GDK_KEY_End, "Gamma"},
                          Step{GDK_KEY_Up, "Beta"}, Step{GDK_KEY_Up, "Alpha"}}) {
    key(step.key);
    EXPECT_TRUE(focus_comes_to(std::string("option ") + step.focused)) << focused();
  }
  key(GDK_KEY_Return);
  // The list counts as closed once its element has left the document.
  ASSERT_TRUE(shows("String(!!document.querySelector('.dropdown-global'))", "false"));
  EXPECT_EQ(record.picks, std::vector<std::string>{"Alpha"});
  EXPECT_TRUE(shows(button + ".innerText.trim()", "Alpha"));
  EXPECT_TRUE(shows("document.activeElement === " + button, "true")) << "the focus goes back: " << focused();
  EXPECT_EQ(text(button + ".getAttribute('aria-expanded')"), "false");
  // The first Down was pressed on the button, before a list existed, so the empty result covers
  // the button's opening key as well. The call also clears the record for the next part.
  EXPECT_EQ(window_keys_then_clear(), std::vector<std::string>{}) << "the window saw none of those keys";

  // Space opens it too, Escape closes it without a choice; Enter opens it and Space picks.
  key(GDK_KEY_space);
  // The value is "a" since the first choice, so the list now opens on Alpha instead of Beta.
  ASSERT_TRUE(focus_comes_to("option Alpha")) << focused();
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows("String(!!document.querySelector('.dropdown-global'))", "false"));
  EXPECT_TRUE(shows("document.activeElement === " + button, "true")) << focused();
  key(GDK_KEY_Return);
  ASSERT_TRUE(focus_comes_to("option Alpha")) << focused();
  // Both keys are sent without a wait between them: Down moves from Alpha to Beta, and Space must
  // pick the option focused by then.
  key(GDK_KEY_Down);
  key(GDK_KEY_space);
  ASSERT_TRUE(shows("String(!!document.querySelector('.dropdown-global'))", "false"));
  // The picks add up over the whole test. The single new entry is Beta, so the Escape before it
  // recorded nothing.
  EXPECT_EQ(record.picks, (std::vector<std::string>{"Alpha", "Beta"}));
  EXPECT_TRUE(shows("document.activeElement === " + button, "true")) << focused();
  EXPECT_EQ(window_keys_then_clear(), std::vector<std::string>{});
}

TEST_F(PopupKeys, AListOpenedWithTheMouseTakesTheFocusAndGivesItBackToTheButton) {
  const std::string button = "document.querySelector('.dropdown-container button')";
  // r leaves a script function open, and each caller completes it with the coordinate to return.
  // The click lands at the middle of the width, 5 px below the top edge. An answer that is no
  // number makes stod throw and fails the test.
  const auto click = [&](const std::string& element) {
    const std::string r = "(() => { const r = (" + element + ").getBoundingClientRect(); return ";
    click_at(view(), std::stod(text(r + "r.left + r.width / 2; })()")),
             std::stod(text(r + "r.top + 5; })()")));
  };
  click(button);
  ASSERT_TRUE(focus_comes_to("option Beta")) << focused();
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows("String(!!document.querySelector('.dropdown-global'))", "false"));
  EXPECT_TRUE(shows("document.activeElement === " + button, "true")) << focused();
  click(button);
  ASSERT_TRUE(focus_comes_to("option Beta")) << focused();
  // A click on the overlay, outside the list, has to close it just as Escape does: no choice, and
  // the focus back on the button.
  click("document.querySelector('.dropdown-global-overlay')");
  ASSERT_TRUE(shows("String(!!document.querySelector('.dropdown-global'))", "false"));
  EXPECT_TRUE(shows("document.activeElement === " + button, "true")) << focused();
  EXPECT_TRUE(record.picks.empty());
  EXPECT_EQ(window_keys_then_clear(), std::vector<std::string>{});
}

TEST_F(PopupKeys, AFocusedRowOpensItsMenuFromTheKeyboardAtTheRowAndTheMenuTakesTheKeys) {
  const std::string row = "document.querySelector('.row')";
  const std::string popup = "document.querySelector('.context-menu-popup')";
  struct Opener {
    guint key;
    GdkModifierType modifiers;
  };
  // Both openers go through the same steps in one window. The second pass relies on the first
  // leaving the menu closed, and picks is cleared because the first pass leaves "Delete" in it.
  for (const Opener opener :
       {Opener{GDK_KEY_Menu, GdkModifierType(0)}, Opener{GDK_KEY_F10, GDK_SHIFT_MASK}}) {
    SCOPED_TRACE(opener.key == GDK_KEY_Menu ? "the menu key" : "Shift+F10");
    record.picks.clear();
    text(row + ".focus()");
    ASSERT_EQ(focused(), "Position 1");
    key(opener.key, opener.modifiers);
    ASSERT_TRUE(focus_comes_to("menuitem Rename")) << focused();
    EXPECT_EQ(text(popup + ".getAttribute('role') + ' ' + Array.from(" + popup +
                   ".children, i => i.getAttribute('role')).join(' ')"),
              "menu menuitem menuitem");
    // Its corner within the row's rectangle.
    EXPECT_EQ(
        text(
            "(() => { const p = " + popup + ".getBoundingClientRect(), r = " + row +
            ".getBoundingClientRect(); return String(p.left >= r.left && p.left <= r.right && p.top >= r.top "
            "&& p.top <= r.bottom); })()"),
        "true")
        << text(popup + ".getAttribute('style')");
    key(GDK_KEY_Down);
    ASSERT_TRUE(focus_comes_to("menuitem Delete")) << focused();
    // Delete is the last of two entries, so another Down stays there instead of wrapping to
    // Rename.
    key(GDK_KEY_Down);
    EXPECT_TRUE(focus_comes_to("menuitem Delete")) << focused();
    key(GDK_KEY_Up);
    ASSERT_TRUE(focus_comes_to("menuitem Rename")) << focused();
    key(GDK_KEY_Escape);
    ASSERT_TRUE(shows("String(!!" + popup + ")", "false"));
    EXPECT_TRUE(shows("document.activeElement === " + row, "true")) << "Escape gives the row the focus back";
    EXPECT_TRUE(record.picks.empty());

    // No focus() call is needed here: closing the menu has just put the focus back on the row, and
    // opening it again depends on that.
    key(opener.key, opener.modifiers);
    ASSERT_TRUE(focus_comes_to("menuitem Rename")) << focused();
    // End goes from Rename straight to Delete, the last entry, and Enter picks it, which "Delete"
    // as the sole pick confirms.
    key(GDK_KEY_End);
    key(GDK_KEY_Return);
    ASSERT_TRUE(shows("String(!!" + popup + ")", "false"));
    EXPECT_EQ(record.picks, std::vector<std::string>{"Delete"});
    EXPECT_TRUE(shows("document.activeElement === " + row, "true"));
    // Only the keys pressed inside the menu are checked. The opening keys are left out, so this
    // test makes no statement on whether the window hears them. Reading the record each pass also
    // empties it for the next.
    const auto keys = window_keys_then_clear();
    for (const char* code : {"ArrowDown", "ArrowUp", "Escape", "Enter", "End"})
      EXPECT_EQ(std::ranges::count(keys, code), 0) << code << " reached the window";
  }
}

}  // namespace
