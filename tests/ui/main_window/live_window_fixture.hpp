// The main window on a real engine measuring the virtual room, under Xvfb. The executables run
// in a network namespace of their own, so the engine's fixed port is the test's.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <variant>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/settings/first_run.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/main_window/layout/main_window.hpp"
#include "src/ui/main_window/shell_config.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/ui/main_window/window_page.hpp"
#include "vdom/html.hpp"

namespace shell_test {

class LiveWindow : public WindowPage {
 protected:
  // The room's settings as the engine finds them at its start.
  virtual void adjust(engine::settings::EngineSettings&) {}
  // Spreads the room's noise at `db` dBFS; without it the virtual room is silent between signals.
  static void room_noise(const char* db) { ::setenv(NOISE, db, 1); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowPage::SetUp());
    const auto folder = api::client::product.config_dir();
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(*folder);
    auto settings = engine::settings::room_settings();
    settings.find_on_start = false;
    adjust(settings);
    engine::settings::save_kvn(*folder / "engine.kvn", settings);
  }
  void TearDown() override {
    WindowPage::TearDown();
    ::unsetenv(NOISE);
    if (engine) {
      engine->kill();
      (void)engine->wait();
      engine->reap();
    }
  }

  void start_engine() {
    engine.emplace(test_engine::start(std::getenv("XDG_CONFIG_HOME"), {"--engine"}));
    ASSERT_TRUE(test_engine::Client::connect()) << "the engine never listened";
  }
  void open_window() {
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s));
  }
  void open_connected_window() {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(connected()) << "never connected";
  }
  bool connected() {
    if (!shows("String(!!document.querySelector('[data-pane=left]') && !document.querySelector('.offline'))",
               "true"))
      return false;
    // The engine is this build's korvane, the window the test program: the build check
    // offers a restart once, which the test declines.
    if (run_until([&] { return text("document.querySelectorAll('.alert-card').length") == "1"; }, 5s)) {
      key(GDK_KEY_Escape);
      return shows("document.querySelectorAll('.alert-card').length", "0");
    }
    return true;
  }

  // What the engine holds now, as a new client of it is told: its State after the Hello.
  static std::optional<proto::State> engine_state() {
    auto client = test_engine::Client::connect();
    if (!client || !client->line().value_or("").starts_with("Hello(")) return std::nullopt;
    auto read = proto::parse<proto::ToUi>(client->line().value_or(""));
    if (!read) return std::nullopt;
    if (auto* state = std::get_if<proto::to_ui::State>(&*read)) return std::move(state->state);
    return std::nullopt;
  }

  std::optional<test_support::OwnedChild> engine;

 private:
  static constexpr const char* NOISE = "KORVANE_VIRTUAL_NOISE_DB";
};

// The meter on the measurement's input, so the sound-level view reads the room's microphone.
inline void meter_on_measurement_input(engine::settings::EngineSettings& settings) {
  settings.set_input(engine::settings::View::Spl, settings.input_of(engine::settings::View::Transfer));
}

}  // namespace shell_test
