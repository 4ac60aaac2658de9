// The 94 dB calibration end to end: a real engine measuring the virtual room with its noise
// raised to a steady level, the main window under Xvfb, real keys and a real click on "94 dB".
// The executable runs in a network namespace of its own, so the engine's fixed port is its own.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/settings/first_run.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/ui/main_window/layout/main_window.hpp"
#include "src/ui/main_window/shell_config.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

class SplCalibrationLive : public testing::Test {
 protected:
  void SetUp() override {
    environment.emplace();
    auto failure = environment->start_gtk();
    ASSERT_FALSE(failure) << *failure;
    const auto folder = api::client::product.config_dir();
    ASSERT_TRUE(folder);
    fs::create_directories(*folder);
    auto settings = engine::settings::room_settings();
    settings.find_on_start = false;
    settings.set_input(engine::settings::View::Spl, settings.input_of(engine::settings::View::Transfer));
    engine::settings::save_kvn(*folder / "engine.kvn", settings);
    // The room's noise well above everything else, so the meter reads a steady level.
    ::setenv("KORVANE_VIRTUAL_NOISE_DB", "-30", 1);
    engine.emplace(test_engine::start(std::getenv("XDG_CONFIG_HOME"), {"--engine"}));
    ASSERT_TRUE(test_engine::Client::connect()) << "the engine never listened";
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s));
    ASSERT_TRUE(shows("String(!!document.querySelector('[data-pane=left]') && !document.querySelector('.offline'))",
                      "true"))
        << "never connected";
    // The engine is this build's korvane, the window the test program: the build check offers
    // a restart once, which the test declines.
    if (run_until([&] { return text("document.querySelectorAll('.alert-card').length") == "1"; }, 5s)) {
      press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
      ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "0"));
    }
  }
  void TearDown() override {
    shell.reset();
    ::unsetenv("KORVANE_VIRTUAL_NOISE_DB");
    if (engine) {
      engine->kill();
      (void)engine->wait();
      engine->reap();
    }
  }

  GtkWindow* window() { return shell->window().window(); }
  WebKitWebView* view() { return shell->window().web_view(); }
  std::string text(const std::string& script) { return page_text(view(), script).value_or("<no answer>"); }
  bool shows(const std::string& script, const std::string& expected, std::chrono::seconds limit = 20s) {
    return run_until([&] { return text(script) == expected; }, limit);
  }
  double number(const std::string& script) { return std::stod(text(script)); }

  std::optional<WindowTestEnvironment> environment;
  std::optional<engine::supervisor::Child> engine;
  std::unique_ptr<OpenShell> shell;
};

TEST_F(SplCalibrationLive, NinetyFourDbMakesTheZLevelReadNinetyFour) {
  press_key(window(), GDK_KEY_s, GdkModifierType(0));
  const std::string calibrate =
      "Array.from(document.querySelectorAll('.kv-card.wide button')).find(b => b.innerText.trim() === '94 dB')";
  ASSERT_TRUE(shows("String(!!(" + calibrate + "))", "true")) << "the SPL card";
  ASSERT_TRUE(shows("String(" + calibrate + ".disabled)", "false", 30s)) << "the meter never ran";
  const std::string z = "Array.from(document.querySelectorAll('.spl-card')).find(c => c.querySelector('.label')"
                        ".innerText === 'Z Slow')";
  EXPECT_EQ(text(z + ".querySelector('.unit').innerText"), "dBFS");

  // Clicked as soon as it can be: the level taken is a measured one, never the meter's 0 dBFS
  // before its first step.
  text("(" + calibrate + ").scrollIntoView({block: 'center'})");
  const std::string r = "(() => { const r = (" + calibrate + ").getBoundingClientRect(); return ";
  click_at(view(), number(r + "r.left + r.width / 2; })()"), number(r + "r.top + r.height / 2; })()"));

  ASSERT_TRUE(shows(z + ".querySelector('.unit').innerText", "dB SPL")) << "no offset came back";
  // The calibration takes the microphone's whole-band level; Z sums the band up to 20 kHz, which
  // leaves out the room's white noise above it (10·log10(20/24) = -0.8 dB at 48 kHz). A
  // calibrator's tone has nothing there.
  const auto level = [&] { return number("parseFloat(" + z + ".querySelector('.value').firstChild.textContent)"); };
  EXPECT_TRUE(run_until([&] { return std::abs(level() + 0.8 - 94) <= 0.5; }, 10s)) << level();
  // The level holds: a calibration from a steady source, not one passing value.
  for (int i = 0; i < 5; ++i) {
    run_until([] { return false; }, 1s);
    EXPECT_NEAR(level() + 0.8, 94, 0.5);
  }
}

}  // namespace
