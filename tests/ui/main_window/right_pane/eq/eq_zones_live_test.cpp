// The EQ tab's Zones and Export cards on a real engine measuring the virtual room, in the main
// window under Xvfb with real keys and clicks: zones from two measured positions, a zone's air
// band, a send to a fake console on 127.0.0.1:2223 and its route, the project saved with both
// and opened again, a route forgotten, the exports through GTK's own save panel, and a silent
// console. Each test runs in a network namespace of its own, so the engine's and the console's
// fixed ports are that test's.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/design/strip_text.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/trace/session.hpp"
#include "src/engine/wing/osc.hpp"
#include "src/engine/wing/send.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/state.hpp"
#include "src/ui/main_window/design/wing_routes.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_console.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;
namespace c = proto::command;
namespace e = proto::edits;

// Page helpers put in front of every script: a card of the right pane by its name, its buttons
// by their label, and its cross buttons (a zone's Remove, a route's forget).
constexpr std::string_view HELPERS =
    "var card = n => [...document.querySelectorAll('[data-pane=right] .kv-card')]"
    ".find(k => (k.querySelector('.folder .name') || {}).textContent == n);"
    "var labelled = (n, l) => [...card(n).querySelectorAll('button')].filter(b => b.innerText.trim() == l);"
    "var crosses = n => card(n).querySelectorAll('button img[src*=\"/x-\"]');"
    "var counts = n => [...card(n).querySelectorAll('span.count')].map(s => s.textContent).join('|');"
    "var note = () => (document.querySelector('.msg') || {innerText: ''}).innerText.trim();";

std::string tab(const std::string& name) {
  return "[...document.querySelectorAll('[data-pane=right] .tab-btn')].find(b => b.innerText.trim() == '" + name +
         "')";
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class EqZonesLive : public LiveWindow {
 protected:
  void adjust(engine::settings::EngineSettings& settings) override {
    settings.temperature_c = 20;
    settings.humidity_pct = 50;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(open_with_client());
  }
  std::string text(const std::string& script) override { return WindowPage::text(std::string(HELPERS) + script); }

  void type(std::string_view letters) {
    for (char ch : letters) {
      key(gdk_unicode_to_keyval(static_cast<guint32>(ch)));
      pause(60ms);  // a person's pace: the page answers each key before the next
    }
  }
  // A number typed into the stepper `element` finds, as a person does: click, select what it
  // holds (a double click would take only part of "0.0"), type, Enter. WebKit handles the click
  // after scripts run, so on a busy machine a click still queued would drop the selection and
  // put the caret before the old text: select only once the field has the focus, and press
  // Enter only once it holds the number.
  void enter_number(const std::string& element, std::string_view number) {
    click(element);
    ASSERT_TRUE(shows("String(document.activeElement === " + element + ")", "true"));
    text(element + ".select()");
    type(number);
    ASSERT_TRUE(shows(element + ".value", std::string(number)));
    key(GDK_KEY_Return);
  }
  // Answers the open save panel with `name` in `folder`; empty `name`: cancels it. The panel's
  // title and proposed name, read before the answer.
  std::pair<std::string, std::string> answer_panel(const fs::path& folder, const std::string& name) {
    GtkFileChooserDialog* dialog = nullptr;
    if (!run_until([&] { return (dialog = open_chooser()) != nullptr; }, 60s)) return {"no panel", ""};
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gchar* proposed = gtk_file_chooser_get_current_name(chooser);
    std::pair<std::string, std::string> seen{gtk_window_get_title(GTK_WINDOW(dialog)), proposed ? proposed : ""};
    g_free(proposed);
    if (name.empty()) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    } else {
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      run_until([&] {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        const bool same = current && folder == current;
        g_free(current);
        return same;
      }, 20s);
      gtk_file_chooser_set_current_name(chooser, name.c_str());
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    // Only whether a panel is still there: waiting for one to appear would spend the whole wait.
    run_until([&] { return open_chooser(0s) == nullptr; }, 20s);
    return seen;
  }
  void shoot(const std::string& name) {
    pointer_event(view(), GDK_MOTION_NOTIFY, 640, 790);  // no hint over the cards
    screenshot(name);
  }

  // The room runs; its captures are stored as Main L at Position 1 and Position 2; it stops.
  void measure_two_positions() {
    send({c::Edit{e::AddSource{"Main L"}}, c::Edit{e::Position{"Position 1"}}, c::Start{}});
    ASSERT_TRUE(run_until(
        [&] {
          return text("(document.getElementById('tf-mag') || {getAttribute: () => ''}).getAttribute('d')") != "";
        },
        30s))
        << "the room never ran";
    ASSERT_TRUE(store_as("Main L", 1));
    send({c::Edit{e::Position{"Position 2"}}});
    ASSERT_TRUE(store_as("Main L", 2));
    send({c::Stop{}});
  }
  void show_eq_tab() {
    click(tab("EQ"));
    ASSERT_TRUE(shows("String(!!card('Zones'))", "true"));
  }
  void zones_from_positions() {
    ASSERT_NO_FATAL_FAILURE(show_eq_tab());
    click(FROM_POSITIONS);
    ASSERT_TRUE(shows(ZONES, "2"));
  }
  // Measured zones; Position 2 with air over a throw of 30 m typed into its stepper, its band
  // kept in `air`; Position 1 with air but without its trace ticked and without a throw, so
  // nothing to give back. The ticks are the Positions list's, beside the Config tab.
  void zones_with_air() {
    ASSERT_NO_FATAL_FAILURE(measure_two_positions());
    ASSERT_NO_FATAL_FAILURE(zones_from_positions());
    click("labelled('Zones', 'Air')[1]");
    const std::string throw_input =
        "[...card('Zones').querySelectorAll('.row')].filter(r => (r.querySelector('.label') || {}).textContent == "
        "'Throw m')[1].querySelector('input')";
    ASSERT_TRUE(shows("String(" + throw_input + ".disabled)", "false"));
    ASSERT_NO_FATAL_FAILURE(enter_number(throw_input, "30"));
    const std::regex band(R"(PK (\d+) Hz \+(\d+\.\d) dB Q (\d+\.\d\d))");
    std::smatch found;
    std::string shown;
    ASSERT_TRUE(run_until(
        [&] {
          shown = text("counts('Zones')");
          return std::regex_match(shown, found, band);
        },
        30s))
        << shown << " at a throw of " << text(throw_input + ".value");
    air = {shown, std::stoi(found[1]), std::stod(found[2])};

    click(tab("Config"));
    // The row's second button is its used tick.
    const std::string tick = "document.querySelectorAll('[data-pane=left] .trace')[0].querySelectorAll('button')[1]";
    ASSERT_EQ(text("String(" + tick + ".className.includes('toggled'))"), "true");
    click(tick);
    ASSERT_TRUE(shows("String(" + tick + ".className.includes('toggled'))", "false"));
    ASSERT_NO_FATAL_FAILURE(show_eq_tab());
    click("labelled('Zones', 'Air')[0]");
    ASSERT_TRUE(shows("counts('Zones')", NO_BAND + air.shown)) << text("counts('Zones')");
  }
  // Main L alone, no measurement: enough for the Export card's sends.
  void one_source() {
    send({c::Edit{e::AddSource{"Main L"}}});
    ASSERT_NO_FATAL_FAILURE(show_eq_tab());
    ASSERT_TRUE(shows("String(labelled('Export', 'Wing').length)", "1"));
  }
  // The Export card's Wing button opens its prompt, focused on the console's address.
  void open_wing_prompt() {
    click("labelled('Export', 'Wing')[0]");
    ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Send Main L to Wing"));
    ASSERT_TRUE(shows("String(document.activeElement && document.activeElement.placeholder)", "Wing IP"));
  }
  // Main L sent to the answering console at 127.0.0.1 as bus 1, which the card then lists as a route.
  void send_to_console() {
    ASSERT_NO_FATAL_FAILURE(open_wing_prompt());
    type("127.0.0.1");
    key(GDK_KEY_Return);
    ASSERT_TRUE(shows("String(note().startsWith('Wing bus 1: bus.1 ok'))", "true")) << text("note()");
    ASSERT_TRUE(shows("String(counts('Export').startsWith('bus 1 ←: '))", "true")) << text("counts('Export')");
  }
  void answering_console() { console.emplace(engine::wing::osc_str("bus.1 ok"), engine::wing::WING_PORT); }

  static constexpr const char* ZONES = "String(crosses('Zones').length)";
  static constexpr const char* FROM_POSITIONS = "labelled('Zones', 'From positions')[0]";
  static constexpr const char* NO_BAND = "under 1 dB, no band|";

  struct AirBand {
    std::string shown;  // as the Zones card counts it
    int hz = 0;
    double gain_db = 0;
  };
  AirBand air;  // Position 2's, once zones_with_air ran
  std::optional<test_support::FakeConsole> console;
};

TEST_F(EqZonesLive, ZonesFromPositionsMakeOneZonePerPositionOnce) {
  ASSERT_NO_FATAL_FAILURE(measure_two_positions());
  ASSERT_NO_FATAL_FAILURE(show_eq_tab());
  EXPECT_EQ(text(ZONES), "0");
  ASSERT_NO_FATAL_FAILURE(zones_from_positions());
  EXPECT_EQ(text("[...card('Zones').querySelectorAll('.row')].map(r => r.innerText.trim().split('\\n')[0])"
                 ".filter(t => t.startsWith('Position')).join('|')"),
            "Position 1|Position 2");
  click(FROM_POSITIONS);
  pause(500ms);  // nothing may be added
  EXPECT_EQ(text(ZONES), "2") << "twice adds nothing";
}

// zones_with_air checks the bands' shape and Position 1's "no band"; here, the band's values.
TEST_F(EqZonesLive, AirOverAThrowGivesOneBandAndAPositionWithoutItsTraceNone) {
  ASSERT_NO_FATAL_FAILURE(zones_with_air());
  EXPECT_EQ(air.hz % 10, 0);
  EXPECT_GE(air.hz, 2000);
  EXPECT_LE(air.hz, 16000);
  EXPECT_GT(air.gain_db, 0);
  EXPECT_LE(air.gain_db, 18);
}

TEST_F(EqZonesLive, ScreenshotEqTabZonesWithAWingRoute) {
  answering_console();
  ASSERT_NO_FATAL_FAILURE(zones_with_air());
  // The Wing prompt, answered with the console's address and Enter.
  ASSERT_NO_FATAL_FAILURE(open_wing_prompt());
  EXPECT_TRUE(shows("String(document.querySelector('.alert-card').innerText.includes('bus 1'))", "true"))
      << text("document.querySelector('.alert-card').outerHTML");
  EXPECT_EQ(text("document.activeElement.value"), "");
  type("127.0.0.1");
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows("String(note().startsWith('Wing bus 1: bus.1 ok'))", "true"))
      << text("note()") << text("String(!!document.querySelector('.alert-card'))");
  EXPECT_TRUE(test_support::eventually([&] { return console->received().size() == 1; }));
  ASSERT_TRUE(shows("String(counts('Export').startsWith('bus 1 ←: '))", "true")) << text("counts('Export')");
  EXPECT_EQ(text("String(labelled('Export', 'Send all').length)"), "1");
  for (const char* theme : {"dark", "light"}) {
    ASSERT_TRUE(shows("document.body.className.split(' ')[0]", theme));
    text("card('Zones').scrollIntoView({block: 'start'})");
    shoot(std::string("eq_tab_zones_") + theme);
    key(GDK_KEY_v, GDK_CONTROL_MASK);
  }
}

// Saved, the project file holds the air band and the route, and the datagram sent was that
// strip's; opened again, the window shows both.
TEST_F(EqZonesLive, TheSavedProjectKeepsTheAirBandAndTheRouteAndShowsThemWhenOpenedAgain) {
  answering_console();
  ASSERT_NO_FATAL_FAILURE(zones_with_air());
  ASSERT_NO_FATAL_FAILURE(send_to_console());
  const std::string route = text("counts('Export')");

  key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Save project as"));
  type("Gig");
  key(GDK_KEY_Return);
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Gig"; }, 20s));
  const auto file = engine::project::path_of("Gig");
  ASSERT_TRUE(file) << file.error();
  const auto session = engine::trace::Session::try_read(*file);
  ASSERT_TRUE(session) << session.error();
  ASSERT_EQ(session->design.sources.size(), 1u);
  const auto& strip = session->design.sources[0];
  ASSERT_EQ(strip.zones.size(), 2u);
  EXPECT_TRUE(strip.zones[1].air.band.on);
  EXPECT_EQ(strip.zones[1].air.band.hz, float(air.hz));
  ASSERT_EQ(strip.routes.size(), 1u);
  const auto command = ui::main_window::wing_command(strip, "", strip.routes[0].parts, "bus 1");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(console->received(), std::vector<std::string>{engine::wing::osc_str(command->commands)});

  send({c::New{}});
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Untitled"; }, 20s));
  send({c::Open{"Gig"}});
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Gig"; }, 20s));
  EXPECT_TRUE(shows("counts('Zones')", NO_BAND + air.shown)) << text("counts('Zones')");
  EXPECT_TRUE(shows("counts('Export')", route)) << text("counts('Export')");
}

TEST_F(EqZonesLive, ForgettingARouteSendsNothing) {
  answering_console();
  ASSERT_NO_FATAL_FAILURE(one_source());
  ASSERT_NO_FATAL_FAILURE(send_to_console());
  ASSERT_TRUE(test_support::eventually([&] { return console->received().size() == 1; }));
  click("crosses('Export')[0]");
  EXPECT_TRUE(shows("counts('Export')", ""));
  pause(1s);  // nothing may be sent
  EXPECT_EQ(console->received().size(), 1u) << "forgetting sends nothing";
}

// The strips' text and the Galileo file, each through GTK's save panel, then a cancelled panel.
TEST_F(EqZonesLive, ExportsGoThroughTheSavePanelAndACancelledPanelChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(zones_with_air());
  const fs::path folder = environment->base().temp() / "exports";
  fs::create_directories(folder);
  click("labelled('Export', 'Text')[0]");
  EXPECT_EQ(answer_panel(folder, "korvane-strips.txt"),
            (std::pair<std::string, std::string>{"Export strips", "korvane-strips.txt"}));
  EXPECT_TRUE(shows("note()", "Exported to " + (folder / "korvane-strips.txt").string())) << text("note()");
  const auto state = engine_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(read(folder / "korvane-strips.txt"),
            engine::design::strip_text(state->project.design, engine::settings::Settings::load().wing_parts));
  click("labelled('Export', 'Galileo file')[0]");
  EXPECT_EQ(answer_panel(folder, "Main L.galileoOutputEqualization").second, "Main L.galileoOutputEqualization");
  EXPECT_TRUE(shows("String(note().startsWith('Saved ' + " +
                        ("'" + (folder / "Main L.galileoOutputEqualization").string() + "'") + "))",
                    "true"))
      << text("note()");
  const std::string before = text("note()");
  click("labelled('Export', 'Text')[0]");
  EXPECT_EQ(answer_panel(folder, "").first, "Export strips");
  pause(500ms);  // nothing may change
  EXPECT_EQ(text("note()"), before) << "a cancelled panel changes nothing";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);
}

// The prompt offers the address of the last send; the console there no longer answers.
TEST_F(EqZonesLive, ASilentConsoleFailsTheSendWithItsNote) {
  answering_console();
  ASSERT_NO_FATAL_FAILURE(one_source());
  ASSERT_NO_FATAL_FAILURE(send_to_console());
  console.reset();
  console.emplace(std::nullopt, engine::wing::WING_PORT);
  ASSERT_NO_FATAL_FAILURE(open_wing_prompt());
  ASSERT_TRUE(shows("String(document.activeElement && document.activeElement.value)", "127.0.0.1"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows("note()", "Wing send failed: no reply from 127.0.0.1", 30s)) << text("note()");
  EXPECT_EQ(console->received().size(), 1u);
}

}  // namespace
