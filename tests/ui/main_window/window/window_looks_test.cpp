// The main window in a real shell under Xvfb, its engine a fake one on the engine's port (the
// executable runs in a network namespace of its own), measured as it is drawn: the Config list
// against the pinned card below it, the plot view menu's names, a notice with a long word and
// the contrast of the cards' texts in both themes.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// A generator that plays pink too loud into an output with no channel ticked: both of the
// Generator card's warning lines show.
proto::State warning_state() {
  proto::State state;
  state.inputs = {{"Virtual", {{"Virtual:room", "Virtual Room", 2, {{48000, 2}}}}}};
  state.outputs = {{"Virtual", {{"Virtual:room", "Virtual Room", 2, {}}}}};
  state.settings.host = "Virtual";
  state.settings.device = "Virtual:room";
  state.settings.device_name = "Virtual Room";
  state.settings.out_device = "Virtual:room";
  state.settings.out_channels = {};
  state.settings.signal = engine::wire::Signal::Pink;
  state.settings.gen_db = -6;
  return state;
}

class WindowLooks : public WindowPage {
 protected:
  void open(bool dark, engine::settings::UiSize size = engine::settings::UiSize::Normal) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.ui_size = size;
    prefs.save();
    engine.emplace(test_support::greeting(warning_state()), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(shows("document.querySelector('[data-pane=right]').className", "kv-sidebar right"));
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=right] .kv-card .warn').length", "2"));
  }

  // The lowest contrast ratio of the elements `selector` finds against the background they are
  // drawn on, after the text that has it: "4.83 Driver".
  std::string lowest_contrast(const std::string& selector) {
    return text(
        "(() => {"
        "  const rgba = (s) => s.match(/[\\d.]+/g).map(Number);"
        "  const luminance = ([r, g, b]) => [r, g, b].map(c => { c /= 255; return c <= 0.03928 ? c / 12.92 :"
        "    Math.pow((c + 0.055) / 1.055, 2.4); }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);"
        "  const behind = (e) => { for (; e; e = e.parentElement) { const c = rgba(getComputedStyle(e).backgroundColor);"
        "    if (c.length < 4 || c[3] === 1) return c; } return [255, 255, 255]; };"
        "  let low = [Infinity, '<none>'];"
        "  for (const e of document.querySelectorAll('" + selector + "')) {"
        "    const bg = behind(e); let fg = rgba(getComputedStyle(e).color); const a = fg.length > 3 ? fg[3] : 1;"
        "    fg = [0, 1, 2].map(i => fg[i] * a + bg[i] * (1 - a));"
        "    const [hi, lo] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);"
        "    const ratio = (hi + 0.05) / (lo + 0.05);"
        "    if (ratio < low[0]) low = [ratio, e.innerText.trim()];"
        "  }"
        "  return low[0].toFixed(2) + ' ' + low[1]; })()");
  }

  void texts_read_on_their_cards(bool dark) {
    open(dark);
    for (const char* selector : {"[data-pane=right] .kv-card .warn", "[data-pane=right] .kv-card .row > .label"}) {
      const std::string low = lowest_contrast(selector);
      EXPECT_GE(std::stod(low), 4.5) << selector << ": " << low;
    }
    screenshot(dark ? "card_texts_dark" : "card_texts_light");
  }

  std::optional<test_support::FakeEngine> engine;
};

// At rest the list's last visible row is cut by the list's own edge, a rule with a gap under
// it, not by the pinned card; the pinned card's cards and controls end where the list's do.
TEST_F(WindowLooks, TheConfigListEndsAboveThePinnedCardAndBothShareOneRightEdge) {
  open(false);
  const std::string list = "document.querySelector('[data-pane=right] .kv-list')";
  const std::string pinned = "document.querySelector('[data-pane=right] .kv-card.pinned')";
  ASSERT_EQ(text(list + ".scrollHeight > " + list + ".clientHeight"), "true") << "the list scrolls at this size";
  const double list_bottom = number(list + ".getBoundingClientRect().bottom");
  const double pinned_top = number(pinned + ".getBoundingClientRect().top");
  EXPECT_GE(pinned_top - list_bottom, 4) << "a gap between the list's end and the card";
  EXPECT_EQ(text("getComputedStyle(" + list + ").borderBottomStyle"), "solid") << "the list ends at a rule";
  // A click just above the card, on a half-shown row, lands on the list.
  EXPECT_EQ(text("(() => { const r = " + pinned + ".getBoundingClientRect(); const e = document.elementFromPoint("
                 "r.left + r.width / 2, " + std::to_string(list_bottom - 1) + "); return String(" + list +
                 ".contains(e)); })()"),
            "true");

  const auto right_of = [&](const std::string& element) { return number(element + ".getBoundingClientRect().right"); };
  const std::string input_card = list + ".querySelector('.kv-card')";
  EXPECT_NEAR(right_of(pinned), right_of(input_card), 0.5) << "the cards' right edges";
  EXPECT_NEAR(right_of(pinned + ".querySelector('.row .button')"), right_of(input_card + ".querySelector('.row .button')"),
              0.5)
      << "the drop-downs' right edges";

  text(list + ".scrollTop = 100000");
  EXPECT_TRUE(stands_still(list + ".querySelector('.kv-card:last-child')"));
  EXPECT_LE(number(list + ".querySelector('.kv-card:last-child').getBoundingClientRect().bottom"), list_bottom)
      << "scrolled to its end, the last card shows whole";
  screenshot("config_list_end_light");
}

// The plot view menu's names start at one x, ticked or not.
TEST_F(WindowLooks, ThePlotViewMenuNamesLineUpTickedOrNot) {
  open(false);
  const std::string plot = "document.querySelector('.tf-plot')";
  const double x = number("(() => { const r = " + plot + ".getBoundingClientRect(); return r.left + 200; })()");
  const double y = number("(() => { const r = " + plot + ".getBoundingClientRect(); return r.top + 100; })()");
  pointer_event(view(), GDK_BUTTON_PRESS, x, y, 3, 0);
  pointer_event(view(), GDK_BUTTON_RELEASE, x, y, 3, GDK_BUTTON3_MASK);
  ASSERT_TRUE(shows("document.querySelectorAll('.context-menu-item').length", "5"));
  EXPECT_EQ(text("Array.from(document.querySelectorAll('.context-menu-item .label'), l => l.textContent).join('|')"),
            "\u2713 Impulse response|\u2713 Coherence|\u2713 Magnitude|\u2713 Phase|    Spectrum");
  // The x of each name's first letter, from the text as drawn.
  const std::string starts = text(
      "Array.from(document.querySelectorAll('.context-menu-item .label'), l => {"
      "  const name = l.textContent.replace(/^(\u2713 |    )/, '');"
      "  const walk = document.createTreeWalker(l, NodeFilter.SHOW_TEXT);"
      "  for (let n = walk.nextNode(); n; n = walk.nextNode()) {"
      "    const at = n.data.lastIndexOf(name);"
      "    if (at < 0) continue;"
      "    const r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + 1);"
      "    return r.getBoundingClientRect().left.toFixed(1);"
      "  }"
      "  return 'none'; }).join(' ')");
  const auto first = starts.substr(0, starts.find(' '));
  EXPECT_EQ(starts, first + " " + first + " " + first + " " + first + " " + first);
  screenshot("plot_view_menu_light");
}

// A notice carrying one long unbroken word wraps inside its dialog.
TEST_F(WindowLooks, ANoticeWithALongWordWrapsInsideItsDialog) {
  open(true);
  const std::string word(160, 'x');
  engine->send(test_support::delta_line(0, proto::delta::Notice{"Could not read /tmp/" + word + ".kvproject: gone"}));
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "1"));
  EXPECT_EQ(text("(() => { const card = document.querySelector('.alert-card').getBoundingClientRect();"
                 "  const r = document.createRange(); r.selectNodeContents(document.querySelector('.alert-content'));"
                 "  const words = r.getBoundingClientRect(); return String(words.right <= card.right && words.left >= "
                 "card.left); })()"),
            "true");
  EXPECT_EQ(text("(() => { const c = document.querySelector('.alert-card'); return String(c.scrollWidth <= "
                 "c.clientWidth); })()"),
            "true")
      << "nothing to scroll sideways";
  screenshot("long_notice_dark");
}

// The warning lines and the row labels read at a contrast of at least 4.5:1 on their cards.
// The interface-size buttons share one row: at the Normal and the Small size each shows its
// whole label with the padding every button has between its text and its border.
TEST_F(WindowLooks, TheSizeButtonsKeepTheButtonsPadding) {
  open(false);
  const std::string padded = R"((() => {
    const row = [...document.querySelectorAll('.kv-card .row')].find((r) => r.querySelector('.label')?.innerText === 'UI size');
    const padding = parseFloat(getComputedStyle(document.body).getPropertyValue('--padding'));
    const out = [];
    for (const b of row.querySelectorAll('.button')) {
      const box = b.getBoundingClientRect(), style = getComputedStyle(b);
      const range = document.createRange();
      range.selectNodeContents(b.querySelector('.label'));
      const t = range.getBoundingClientRect();
      const left = t.left - box.left - parseFloat(style.borderLeftWidth);
      const right = box.right - parseFloat(style.borderRightWidth) - t.right;
      const label = b.querySelector('.label');
      if (label.scrollWidth > label.clientWidth) out.push(b.innerText + ' cut');
      if (Math.min(left, right) < padding - 0.5) out.push(b.innerText + ' ' + left.toFixed(1) + ' ' + right.toFixed(1) + ' < ' + padding);
    }
    return out.join('; ');
  })())";
  EXPECT_EQ(text(padded), "") << "Normal";
  click("Array.from(document.querySelectorAll('.row .button')).find(b => b.innerText.trim() === 'Small')");
  ASSERT_TRUE(shows("document.body.className", "light ui-small"));
  EXPECT_TRUE(shows(padded, "", 20s)) << "Small: " << text(padded);
}

TEST_F(WindowLooks, CardTextsReadOnTheirCardsLight) { texts_read_on_their_cards(false); }
TEST_F(WindowLooks, CardTextsReadOnTheirCardsDark) { texts_read_on_their_cards(true); }

}  // namespace
