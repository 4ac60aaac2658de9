// The right pane in a real shell under Xvfb, its engine a fake one on the engine's port (the
// executable runs in a network namespace of its own): the Config tab and the sound level
// cards as they look, and a rate chosen with real clicks. The look tests write screenshots.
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

// What a virtual-host engine reports: its room and its mic, one calibration in the library.
proto::State virtual_state(engine::settings::View view) {
  // The settings below select from the lists above them, so the ids must match: "Virtual:room" and
  // "Virtual:mic" name devices in `inputs`, and "ECM8000.txt" is the one entry in `mic_cals`.
  // Rate, input channels and polarity are not set here, so the rows that show them show what the
  // settings start with.
  proto::State state;
  state.inputs = {{"Virtual",
                   {{"Virtual:room", "Virtual Room", 2, {{48000, 2}, {96000, 2}}},
                    {"Virtual:mic", "Virtual Measurement Mic", 1, {}}}}};
  state.outputs = {{"Virtual", {{"Virtual:room", "Virtual Room", 2, {}}}}};
  state.mic_cals = {"ECM8000.txt"};
  state.settings.host = "Virtual";
  state.settings.device = "Virtual:room";
  state.settings.device_name = "Virtual Room";
  state.settings.mic_cal_path = "ECM8000.txt";
  // The SPL view has an input of its own. It names the mic where the main input names the room, so
  // a card reading the wrong one shows the wrong device.
  state.settings.spl_input = {"Virtual", "Virtual:mic", "Virtual Measurement Mic", 0, 48000, ""};
  state.settings.out_device = "Virtual:room";
  // Channels count from 0, and the room has two outputs. Index 3 is therefore a chosen channel the
  // device lacks, which the page is expected to list as "Ch 4 (not on this device)".
  state.settings.out_channels = {0, 3};
  state.settings.signal = engine::wire::Signal::Sine;
  state.settings.view = view;
  return state;
}

class RightPaneWindow : public WindowPage {
 protected:
  // The order matters: the preferences are saved before the window is built, so that it comes up
  // in the wanted theme and size, and the fake engine exists before the shell that connects to it.
  // It ends by waiting for the window to show and then for the right pane, so callers start from a
  // connected page.
  void open(bool dark, engine::settings::View view) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    engine.emplace(test_support::greeting(virtual_state(view)), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(shows("document.querySelector('[data-pane=right]').className", "kv-sidebar right"));
  }

  // The rows of the card named `name` as "label=shown text" joined by "|".
  std::string rows(const std::string& name) {
    return text("(() => { const c = Array.from(document.querySelectorAll('.kv-card')).find(c => "
                "c.querySelector('.name') && c.querySelector('.name').innerText === '" +
                name +
                "'); if (!c) return '<none>'; return Array.from(c.querySelectorAll('.row'), r => "
                "r.querySelector('.label').innerText + '=' + (r.querySelector('input') ? "
                "r.querySelector('input').value : r.innerText.split('\\n').slice(1).join(' ').trim())).join('|'); })()");
  }

  // The Config tab as the virtual engine's state shows it; one theme per test, since a
  // window holds the engine's port until its test ends.
  void config_tab(bool dark);
  void spl_cards(bool dark);

  // Empty until `open` fills it, since the greeting depends on the view each test asks for.
  std::optional<test_support::FakeEngine> engine;
};

void RightPaneWindow::config_tab(bool dark) {
  open(dark, engine::settings::View::Transfer);
  ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=right] .tab-btn').length", "3"));
  EXPECT_EQ(text("document.querySelector('[data-pane=right] .tab-btn.active').innerText"), "Config");
  // Waits for the first card's seven rows, so that the comparison below does not read a half-built
  // card.
  EXPECT_TRUE(shows("document.querySelectorAll('.kv-list .kv-card:first-child .row').length", "7"));
  EXPECT_EQ(rows("Input"),
            "Driver=Virtual|Device=Virtual Room|Mic=Ch 1|Mic polarity=Normal|Ref=Ch 2|Rate=48000 Hz|"
            "Mic cal=ECM8000.txt");
  screenshot(dark ? "config_tab_dark" : "config_tab_light");
  EXPECT_EQ(text("(() => { const l = document.querySelector('[data-pane=right] .kv-list'); return l.scrollWidth <= l.clientWidth; })()"),
            "true")
      << "nothing sticks out sideways";
  // The browser limits scrollTop to the furthest position there is, so a number this large means
  // the bottom of the list whatever its height. The script is run for its effect and its answer is
  // dropped.
  text("document.querySelector('[data-pane=right] .kv-list').scrollTop = 100000");
  screenshot(dark ? "config_tab_lower_dark" : "config_tab_lower_light");
}

void RightPaneWindow::spl_cards(bool dark) {
  open(dark, engine::settings::View::Spl);
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-card.wide').length", "2"));
  // The SPL view has neither the tabs nor the pinned card that the transfer view keeps under each
  // tab.
  EXPECT_EQ(text("document.querySelectorAll('.tab-btn, .kv-card.pinned').length"), "0");
  EXPECT_EQ(rows("SPL Input"), "Driver=Virtual|Device=Virtual Measurement Mic|Mic=Ch 1|Rate=48000 Hz|Mic cal=None");
  // The FFT row is derived from size and rate: 48000 / 8192 is 5.86, shown as 5.9 Hz, and 8192 /
  // 48000 s is 170.66667 ms. Another rate in `spl_input` changes both numbers.
  EXPECT_EQ(rows("SPL"),
            "Weighting=Z (flat)|RTA response=Fast (~125 ms)|FFT=8192 · 5.9 Hz · 170.66667 ms|Peak decay=6 dB/s|"
            "Range top=-20|Range bottom=-100|LAeq short=1 min|LAeq long=15 min|Smoothing=1/3 octave|SPL offset=0");
  EXPECT_EQ(text("Array.from(document.querySelectorAll('.kv-card.wide button')).find(b => b.innerText.trim() === "
                 "'94 dB').disabled"),
            "true")
      << "the meter does not run";
  screenshot(dark ? "spl_cards_dark" : "spl_cards_light");
}

TEST_F(RightPaneWindow, ScreenshotConfigTabLight) { config_tab(false); }
TEST_F(RightPaneWindow, ScreenshotConfigTabDark) { config_tab(true); }
TEST_F(RightPaneWindow, ScreenshotSplCardsLight) { spl_cards(false); }
TEST_F(RightPaneWindow, ScreenshotSplCardsDark) { spl_cards(true); }

TEST_F(RightPaneWindow, ARateChosenWithClicksGoesToTheEngineAndATabClickMarksOnlyItself) {
  open(true, engine::settings::View::Transfer);
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-list .kv-card:first-child .row').length", "7"));
  click("Array.from(document.querySelectorAll('.row')).find(r => r.querySelector('.label').innerText === "
        "'Rate').querySelector('button')");
  // The list has to be open before an option can be looked up in it. Six entries are expected
  // although the room reports only 48000 and 96000, so the list is not just the device's own
  // rates.
  ASSERT_TRUE(shows("document.querySelectorAll('.dropdown-link').length", "6"));
  click("Array.from(document.querySelectorAll('.dropdown-link')).find(l => l.textContent.trim() === '96000 Hz')");
  // A click reaches the engine some time later, so the received lines are searched again until one
  // fits. Both words must be in the same line: a settings message without the new rate does not
  // count.
  ASSERT_TRUE(run_until(
      [&] {
        for (const auto& line : engine->received())
          if (line.find("SetSettings") != std::string::npos && line.find("96000") != std::string::npos) return true;
        return false;
      },
      20s))
      << "no settings with 96000 Hz";
  EXPECT_TRUE(shows("document.querySelectorAll('.dropdown-link').length", "0")) << "the list closed";

  click("Array.from(document.querySelectorAll('.tab-btn')).find(b => b.textContent === 'Align')");
  // Joins the names of all active tabs, so a tab left marked would show up as "Config,Align" and
  // fail.
  ASSERT_TRUE(
      shows("Array.from(document.querySelectorAll('[data-pane=right] .tab-btn.active'), b => b.innerText).join()",
            "Align"));
  EXPECT_EQ(text("document.querySelectorAll('.kv-card.pinned').length"), "1") << "under every tab";
}

TEST_F(RightPaneWindow, AClickOnAChannelRowOrItsTickSendsOneToggle) {
  open(false, engine::settings::View::Transfer);
  ASSERT_TRUE(shows("Array.from(document.querySelectorAll('.trace .name'), n => n.innerText).join('|')",
                    "Ch 1|Ch 2|Ch 3 (not on this device)|Ch 4 (not on this device)"));
  EXPECT_EQ(rows("Generator"), "Signal=Sine|Hz=1000|Level dBFS=-20|Driver=Virtual|Output=Virtual Room");
  // Counts the settings messages received so far. The window may have sent some already, so the
  // test compares with a count taken just before the first click.
  const auto settings_lines = [&] {
    std::size_t n = 0;
    for (const auto& line : engine->received()) n += line.find("SetSettings") != std::string::npos;
    return n;
  };
  const std::size_t before = settings_lines();
  // Index 1 is the second row, "Ch 2"; this click lands on the name, the next one on the tick
  // button of the third row. Each is waited for before the other is made, so the two messages
  // cannot be confused.
  click("document.querySelectorAll('.trace .name')[1]");
  ASSERT_TRUE(run_until([&] { return settings_lines() == before + 1; }, 20s));
  click("document.querySelectorAll('.trace button')[2]");
  ASSERT_TRUE(run_until([&] { return settings_lines() == before + 2; }, 20s));
  // A click on the tick also bubbles up to its row. If both acted on it, a second message would
  // follow the expected one, and only a wait can reveal that.
  pause(500ms);  // nothing more may be sent
  EXPECT_EQ(settings_lines(), before + 2) << "each click toggles once";
  const auto lines = engine->received();
  // The state began with channels 0 and 3. The clicks add 1 and then 2, so the last message holds
  // all four in ascending order, which also shows that the second change was built on the first.
  EXPECT_NE(lines.back().find("out_channels:[0,1,2,3]"), std::string::npos) << lines.back();
}

}  // namespace
