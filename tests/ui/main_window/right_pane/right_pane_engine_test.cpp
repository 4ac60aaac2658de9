// The right pane on a real engine on the virtual audio host (the executable runs in a network
// namespace of its own, so the engine's port is this test's): the devices the engine lists,
// a rate chosen with real clicks and shown from the engine's echo, and the generator's rows.
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

class RightPaneOnTheEngine : public WindowPage {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowPage::SetUp());
    engine.emplace(test_engine::start(std::getenv("XDG_CONFIG_HOME"), {"--engine"}));
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(shows("document.querySelector('[data-pane=right]').className", "kv-sidebar right", 60s))
        << "never connected";
  }
  void TearDown() override {
    WindowPage::TearDown();
    if (engine && engine->kill()) test_engine::ended(*engine);
  }

  void click(const std::string& element_script) {
    text("(" + element_script + ").scrollIntoView({block: 'center'})");
    const auto settled = std::chrono::steady_clock::now() + 300ms;
    run_until([&] { return std::chrono::steady_clock::now() >= settled; }, 5s);
    const std::string r = "(() => { const r = (" + element_script + ").getBoundingClientRect(); return ";
    click_at(view(), number(r + "r.left + r.width / 2; })()"), number(r + "r.top + r.height / 2; })()"));
  }
  static std::string row_button(const std::string& card, const std::string& label) {
    return "Array.from(Array.from(document.querySelectorAll('.kv-card')).find(c => c.querySelector('.name') && "
           "c.querySelector('.name').innerText === '" +
           card + "').querySelectorAll('.row')).find(r => r.querySelector('.label').innerText === '" + label +
           "').querySelector('button')";
  }
  // Opens the drop-down of a card's row and clicks the option with this text.
  void choose(const std::string& card, const std::string& label, const std::string& option) {
    click(row_button(card, label));
    const std::string link = "Array.from(document.querySelectorAll('.dropdown-link')).find(l => l.textContent.trim() === '" +
                             option + "')";
    ASSERT_TRUE(shows("!!(" + link + ")", "true")) << option;
    click(link);
  }
  std::string shown(const std::string& card, const std::string& label) {
    return text("(" + row_button(card, label) + ").innerText.trim()");
  }
  std::string options() {
    return text("Array.from(document.querySelectorAll('.dropdown-link'), l => l.textContent.trim()).join('|')");
  }

  std::optional<test_support::OwnedChild> engine;
};

TEST_F(RightPaneOnTheEngine, DevicesRateAndGeneratorFollowTheEnginesEcho) {
  ASSERT_TRUE(shows("(" + row_button("Input", "Driver") + ").innerText.trim()", "Virtual", 30s));
  // The engine is korvane, not this test program: the window offers a restart, refused here.
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "1"));
  press_key(shell->window().window(), GDK_KEY_Escape, GdkModifierType(0));
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "0"));
  click(row_button("Input", "Device"));
  ASSERT_TRUE(run_until([&] { return options().find("Virtual Room") != std::string::npos; }, 20s))
      << options();
  EXPECT_NE(options().find("Virtual Measurement Mic"), std::string::npos) << options();
  click("document.querySelector('.dropdown-global-overlay')");
  ASSERT_TRUE(shows("document.querySelectorAll('.dropdown-link').length", "0"));

  choose("Input", "Rate", "96000 Hz");
  EXPECT_TRUE(shows("(" + row_button("Input", "Rate") + ").innerText.trim()", "96000 Hz")) << shown("Input", "Rate");

  choose("Generator", "Signal", "Sweep");
  EXPECT_TRUE(shows("!!Array.from(document.querySelectorAll('.label')).find(l => l.innerText === 'Length s')", "true"));
  choose("Generator", "Signal", "Sine");
  EXPECT_TRUE(shows("!!Array.from(document.querySelectorAll('.label')).find(l => l.innerText === 'Hz')", "true"));
}

}  // namespace
