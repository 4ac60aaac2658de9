// The main window on a real engine measuring the virtual room, under Xvfb. The executables run
// in a network namespace of their own, so the engine's fixed port is the test's.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/settings/first_run.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/mtime.hpp"
#include "src/proto/to_ui.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/x_window.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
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
    reader = {};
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
  // The engine started and a second client of it connected (as another window or the remote
  // would be), then the window opened and connected.
  void open_with_client() {
    ASSERT_NO_FATAL_FAILURE(start_engine());
    auto line = test_engine::Client::connect();
    ASSERT_TRUE(line) << "the engine never listened";
    client = std::make_unique<test_engine::Client>(std::move(*line));
    // The engine drops a client that leaves its lines unread for long, which a test lasting
    // long on a busy machine would: this one reads and forgets them, as another window would,
    // counting only the notices that a store found nothing captured.
    reader = std::jthread([this, c = client.get()](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const auto line = c->line(100ms);
        if (!line) std::this_thread::sleep_for(10ms);  // at the end of the stream too
        else if (line->starts_with("Delta(") && line->find(NOTHING_CAPTURED) != std::string::npos)
          nothing_captured.fetch_add(1);
      }
    });
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(connected()) << "never connected";
  }
  // Commands as that other client of the engine sends them.
  void send(std::vector<proto::Command> commands) {
    for (const auto& command : commands) ASSERT_TRUE(client->write(proto::line(command).value()));
  }

  bool connected() {
    if (!shows("String(!!document.querySelector('[data-pane=left]') && !document.querySelector('.offline'))",
               "true"))
      return false;
    // The engine is this build's korvane, the window the test program: unless both files bear
    // the same second, the build check offers a restart once, which the test declines.
    const auto hello = first_message<proto::to_ui::Hello>(1);
    if (!hello) return false;
    if (hello->hello.exe_mtime == proto::exe_mtime()) return true;
    if (!shows(ALERT_CARDS, "1")) return false;
    key(GDK_KEY_Escape);
    return shows(ALERT_CARDS, "0");
  }

  // Keys from the X server, as a user presses them: an X key symbol ("Return", "x", "M").
  void press(const std::string& symbol) {
    EXPECT_TRUE(test_support::press_key_in(gtk_window_get_title(window()), symbol, 30s)) << symbol;
  }
  // Types `letters` into the focused field, one X key each.
  void type(std::string_view letters) {
    for (const char c : letters)
      press(c == ' ' ? "space" : c == '.' ? "period" : c == '-' ? "minus" : std::string(1, c));
  }
  // Clicks the field `element_script` finds, empties it with End and Backspace (a number field
  // cannot be selected) and types `letters`.
  void type_into(const std::string& element_script, std::string_view letters) {
    click(element_script);
    text("(" + element_script + ").focus()");
    if (text("String(document.activeElement === " + element_script + ")") != "true") ADD_FAILURE() << "not focused";
    press("End");
    for (std::size_t n = text("(" + element_script + ").value").size(); n > 0; --n) press("BackSpace");
    // The keys reach the page after the call returns: wait for them.
    EXPECT_TRUE(shows("(" + element_script + ").value", "", 30s)) << "not emptied";
    type(letters);
    EXPECT_TRUE(shows("(" + element_script + ").value", std::string(letters), 30s)) << "typed " << letters;
  }

  // Captures the room as `source` at `position` through the capture card, as a user does: a run
  // started, Enter, the source and the position picked from their lists or typed as new ones,
  // OK. True once the card has closed and the left pane lists one more trace.
  testing::AssertionResult capture(const std::string& source, const std::string& position, int attempts = 3) {
    const std::string traces = TRACE_ROWS;
    click("Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText === 'Positions')");
    const std::string before = text(traces);
    text("document.activeElement && document.activeElement.blur()");
    // A stored capture ends the run a little after its card closes.
    shows(RUNNING, "false", 3s);
    if (text(RUNNING) != "true") press("space");
    if (!shows(RUNNING, "true")) return testing::AssertionFailure() << "no run";
    if (!shows("String(!!(document.getElementById('tf-mag') || {getAttribute: () => ''}).getAttribute('d'))", "true"))
      return testing::AssertionFailure() << "no live curve";
    // A capture taken as the run starts holds few confident points or none (the average starts
    // over with every run): wait, as a user watching the status does, until the run is confident.
    // The run goes on 2 s first, as a user's does, so that the status is this run's; a status
    // without a confidence tells nothing to wait for, and gets the time a quiet machine needs (a
    // capture not taken in time is told "Nothing captured" and tried again below).
    pause(2s);
    const std::string status = "document.querySelector('.kv-status .msg').textContent";
    const auto says = [&](const char* pattern) { return std::regex_search(text(status), std::regex(pattern)); };
    if (!says(R"(, conf \d)"))
      pause(4s);
    else if (!run_until([&] { return says(R"(, conf (0\.9[5-9]|1\.00))"); }, 30s))
      return testing::AssertionFailure() << "the run never grew confident: " << text(status);
    if (!open_capture_card()) return testing::AssertionFailure() << "no capture card";
    if (!pick_in_capture_row(0, source, "New source…") || !pick_in_capture_row(1, position, "New position…"))
      return testing::AssertionFailure() << "the card shows " << text("document.querySelector('.alert-card').innerText");
    click("document.querySelector('.alert-card .horizontal.space-between > :last-child')");
    if (!shows(CAPTURE_CARD, "false")) return testing::AssertionFailure() << "the card stays";
    // A loaded machine can keep the engine's snapshot from coming in time: its notice says
    // "Nothing captured, press Enter again", and so the user does.
    const std::string notice = "String(!!document.querySelector('.alert-card'))";
    if (!run_until([&] { return std::stoi(text(traces)) == std::stoi(before) + 1 || text(notice) == "true"; }, 20s))
      return testing::AssertionFailure() << "neither a trace nor a notice";
    if (text(notice) == "true" && attempts > 1) {
      press("Escape");
      if (!shows(notice, "false")) return testing::AssertionFailure() << "the notice stays";
      return capture(source, position, attempts - 1);
    }
    if (!run_until([&] { return std::stoi(text(traces)) == std::stoi(before) + 1; }, 20s))
      return testing::AssertionFailure() << "no new trace in the list: " << text(traces) << " after " << before << "\n"
                                       << text("document.querySelector('[data-pane=left]').innerText");
    return testing::AssertionSuccess();
  }

  // Enter on a running measurement opens the capture card. A second Enter while the card is on
  // its way would answer it, so Enter is pressed again only after a wait no busy page needs.
  bool open_capture_card() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!shows(RUNNING, "true")) return false;
      press("Return");
      if (shows(CAPTURE_CARD, "true", 20s)) return true;
    }
    return false;
  }

  // Stores the running measurement as a trace of `source` through the other client, as the
  // remote does; true once the left pane lists `traces` trace rows. An engine whose capture
  // was not answered in time tells that client (only) "Nothing captured": then it asks again.
  bool store_as(const std::string& source, int traces) {
    const std::string wanted = std::to_string(traces);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int refused = nothing_captured.load();
      send({proto::command::Snap{}, proto::command::Store{source, ""}});
      if (!run_until([&] { return text(TRACE_ROWS) == wanted || nothing_captured.load() != refused; }, 60s))
        return false;
      if (text(TRACE_ROWS) == wanted) return true;
    }
    return false;
  }

  // The first message of kind `Message` among the first `lines` a client connecting now gets.
  template <class Message>
  static std::optional<Message> first_message(int lines) {
    auto client = test_engine::Client::connect(5s);
    if (!client) return std::nullopt;
    for (int i = 0; i < lines; ++i) {
      const auto line = client->line(5s);
      if (!line) return std::nullopt;
      if (auto message = proto::parse<proto::ToUi>(*line))
        if (auto* found = std::get_if<Message>(&*message)) return std::move(*found);
    }
    return std::nullopt;
  }

  // The engine's State as a client connecting now gets it.
  static std::optional<proto::State> engine_state() {
    auto state = first_message<proto::to_ui::State>(3);
    if (!state) return std::nullopt;
    return std::move(state->state);
  }

  // The engine's live transfer view as a client connecting now first gets it.
  static std::optional<engine::wire::Snapshot> live_transfer() {
    auto frames = first_message<proto::to_ui::Frames>(10);
    if (!frames) return std::nullopt;
    return std::move(frames->frames.transfer);
  }

  // The engine ends as on a shutdown (SIGTERM) and a new one starts on the same configuration
  // folder; the window connects to it.
  void restart_engine() {
    // Should the window start an engine of its own meanwhile, that is this test program, which
    // then runs no test.
    ::setenv("GTEST_FILTER", "-*", 1);
    ASSERT_EQ(::kill(engine->pid(), SIGTERM), 0);
    ASSERT_TRUE(engine->ended_within(20s)) << "the engine did not end";
    engine->reap();
    engine.reset();
    ASSERT_NO_FATAL_FAILURE(start_engine());
    ASSERT_TRUE(connected()) << "never connected to the new engine";
  }

  static constexpr const char* RUNNING =
      "String(document.querySelector('.kv-transport button:last-child').className.includes('toggled'))";
  static constexpr const char* CAPTURE_CARD = "String(!!document.querySelector('.alert-card.kv-dialog'))";
  static constexpr const char* ALERT_CARDS = "String(document.querySelectorAll('.alert-card').length)";
  static constexpr std::string_view NOTHING_CAPTURED = "Nothing captured";
  static constexpr const char* TRACE_ROWS = "String(document.querySelectorAll('[data-pane=left] .trace').length)";

  std::optional<test_support::OwnedChild> engine;
  std::unique_ptr<test_engine::Client> client;  // see open_with_client
  std::atomic<int> nothing_captured{0};         // "Nothing captured" notices `client` got
  std::jthread reader;                          // reads what the engine sends `client`

 private:
  // Row `row` of the capture card shows `name`: kept when its list shows it, picked from the
  // list when there, else typed as a new name.
  bool pick_in_capture_row(int row, const std::string& name, const std::string& new_label) {
    const std::string at = "document.querySelectorAll('.alert-card .kv-card .row')[" + std::to_string(row) + "]";
    const std::string field = at + ".querySelector('input')";
    const std::string list = at + ".querySelector('.dropdown-container button')";
    if (text("String(!!" + list + ")") == "true") {
      if (text(list + ".innerText.trim()") == name) return true;
      click(list);
      const std::string choice = "Array.from(document.querySelectorAll('.dropdown-link')).find(l => l.innerText.trim() === '";
      if (!shows("String(!!(" + choice + name + "') || " + choice + new_label + "')))", "true")) return false;
      const bool listed = text("String(!!" + choice + name + "'))") == "true";
      click("(" + choice + name + "') || " + choice + new_label + "'))");
      if (listed) return shows("String(!!" + list + " && " + list + ".innerText.trim() === '" + name + "')", "true");
    }
    if (!shows("String(!!" + field + ")", "true")) return false;
    type_into(field, name);
    return shows(field + ".value", name);
  }
  static constexpr const char* NOISE = "KORVANE_VIRTUAL_NOISE_DB";
};

// The meter on the measurement's input, so the sound-level view reads the room's microphone.
inline void meter_on_measurement_input(engine::settings::EngineSettings& settings) {
  settings.set_input(engine::settings::View::Spl, settings.input_of(engine::settings::View::Transfer));
}

}  // namespace shell_test
