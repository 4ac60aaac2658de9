// The EQ tab's Zones and Export cards on a real engine measuring the virtual room, in the main
// window under Xvfb with real keys and clicks: zones from two measured positions, a zone's air
// band kept in the saved project, a send to a fake console on 127.0.0.1:2223 with its route,
// the exports through GTK's own save panel, and the route forgotten after the project is opened
// again. The executable runs in a network namespace of its own, so the engine's and the
// console's fixed ports are this test's.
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
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/design/strip_text.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/trace/session.hpp"
#include "src/engine/wing/osc.hpp"
#include "src/engine/wing/send.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/ui/main_window/design/wing_routes.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/fake_console.hpp"
#include "tests/ui/main_window/live_window_fixture.hpp"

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
      pause(60ms);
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
    run_until([&] { return open_chooser() == nullptr; }, 20s);
    return seen;
  }
  void shoot(const std::string& name) {
    pointer_event(view(), GDK_MOTION_NOTIFY, 640, 790);  // no hint over the cards
    screenshot(name, 500ms);
  }

};

TEST_F(EqZonesLive, ScreenshotEqTabZonesAirBandWingRouteAndExports) {
  std::optional<test_support::FakeConsole> console;
  console.emplace(engine::wing::osc_str("bus.1 ok"), engine::wing::WING_PORT);
  send({c::Edit{e::AddSource{"Main L"}}, c::Edit{e::Position{"Position 1"}}, c::Start{}});
  ASSERT_TRUE(run_until(
      [&] { return text("(document.getElementById('tf-mag') || {getAttribute: () => ''}).getAttribute('d')") != ""; },
      30s))
      << "the room never ran";
  ASSERT_TRUE(store_as("Main L", 1));
  send({c::Edit{e::Position{"Position 2"}}});
  ASSERT_TRUE(store_as("Main L", 2));
  send({c::Stop{}});

  click(tab("EQ"));
  ASSERT_TRUE(shows("String(!!card('Zones'))", "true"));
  const std::string zones = "String(crosses('Zones').length)";
  EXPECT_EQ(text(zones), "0");
  const std::string from_positions = "labelled('Zones', 'From positions')[0]";
  click(from_positions);
  ASSERT_TRUE(shows(zones, "2"));
  EXPECT_EQ(text("[...card('Zones').querySelectorAll('.row')].map(r => r.innerText.trim().split('\\n')[0])"
                 ".filter(t => t.startsWith('Position')).join('|')"),
            "Position 1|Position 2");
  click(from_positions);
  pause(500ms);
  EXPECT_EQ(text(zones), "2") << "twice adds nothing";

  // Position 2: air on over a throw of 30 m typed into its stepper.
  click("labelled('Zones', 'Air')[1]");
  const std::string throw_input =
      "[...card('Zones').querySelectorAll('.row')].filter(r => (r.querySelector('.label') || {}).textContent == "
      "'Throw m')[1].querySelector('input')";
  ASSERT_TRUE(shows("String(" + throw_input + ".disabled)", "false"));
  enter_number(throw_input, "30");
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
  const int hz = std::stoi(found[1]);
  const double gain = std::stod(found[2]);
  EXPECT_EQ(hz % 10, 0);
  EXPECT_GE(hz, 2000);
  EXPECT_LE(hz, 16000);
  EXPECT_GT(gain, 0);
  EXPECT_LE(gain, 18);
  const std::string air_band = shown;

  // Position 1 without its trace ticked and without a throw: nothing to give back. The ticks
  // are the Positions list's, beside the Config tab.
  click(tab("Config"));
  // The row's second button is its used tick.
  const std::string tick = "document.querySelectorAll('[data-pane=left] .trace')[0].querySelectorAll('button')[1]";
  ASSERT_EQ(text("String(" + tick + ".className.includes('toggled'))"), "true");
  click(tick);
  ASSERT_TRUE(shows("String(" + tick + ".className.includes('toggled'))", "false"));
  click(tab("EQ"));
  ASSERT_TRUE(shows("String(!!card('Zones'))", "true"));
  click("labelled('Zones', 'Air')[0]");
  EXPECT_TRUE(shows("counts('Zones')", "under 1 dB, no band|" + air_band)) << text("counts('Zones')");

  // The Wing prompt, answered with the console's address and Enter.
  click("labelled('Export', 'Wing')[0]");
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Send Main L to Wing"));
  EXPECT_TRUE(shows("String(document.querySelector('.alert-card').innerText.includes('bus 1'))", "true"))
      << text("document.querySelector('.alert-card').outerHTML");
  EXPECT_TRUE(shows("String(document.activeElement && document.activeElement.placeholder)", "Wing IP"));
  EXPECT_EQ(text("document.activeElement.value"), "");
  type("127.0.0.1");
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows("String(note().startsWith('Wing bus 1: bus.1 ok'))", "true"))
      << text("note()") << text("String(!!document.querySelector('.alert-card'))");
  EXPECT_TRUE(test_support::eventually([&] { return console->received().size() == 1; }));
  ASSERT_TRUE(shows("String(counts('Export').startsWith('bus 1 ←: '))", "true")) << text("counts('Export')");
  EXPECT_EQ(text("String(labelled('Export', 'Send all').length)"), "1");
  const std::string route = text("counts('Export')");
  for (const char* theme : {"dark", "light"}) {
    ASSERT_TRUE(shows("document.body.className.split(' ')[0]", theme));
    text("card('Zones').scrollIntoView({block: 'start'})");
    shoot(std::string("eq_tab_zones_") + theme);
    key(GDK_KEY_v, GDK_CONTROL_MASK);
  }

  // Saved, the project file holds the air band and the route; the datagram was that strip's.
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
  EXPECT_EQ(strip.zones[1].air.band.hz, float(hz));
  ASSERT_EQ(strip.routes.size(), 1u);
  const auto command = ui::main_window::wing_command(strip, "", strip.routes[0].parts, "bus 1");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(console->received(), std::vector<std::string>{engine::wing::osc_str(command->commands)});

  // Exports through GTK's save panel: the strips' text, the Galileo file, and a cancelled panel.
  const fs::path folder = environment->base().temp() / "exports";
  fs::create_directories(folder);
  click("labelled('Export', 'Text')[0]");
  EXPECT_EQ(answer_panel(folder, "korvane-strips.txt"),
            (std::pair<std::string, std::string>{"Export strips", "korvane-strips.txt"}));
  EXPECT_TRUE(shows("note()", "Exported to " + (folder / "korvane-strips.txt").string())) << text("note()");
  EXPECT_EQ(read(folder / "korvane-strips.txt"),
            engine::design::strip_text(session->design, engine::settings::Settings::load().wing_parts));
  click("labelled('Export', 'Galileo file')[0]");
  EXPECT_EQ(answer_panel(folder, "Main L.galileoOutputEqualization").second, "Main L.galileoOutputEqualization");
  EXPECT_TRUE(shows("String(note().startsWith('Saved ' + " +
                        ("'" + (folder / "Main L.galileoOutputEqualization").string() + "'") + "))",
                    "true"))
      << text("note()");
  const std::string before = text("note()");
  click("labelled('Export', 'Text')[0]");
  EXPECT_EQ(answer_panel(folder, "").first, "Export strips");
  pause(500ms);
  EXPECT_EQ(text("note()"), before) << "a cancelled panel changes nothing";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);

  // A silent console.
  console.reset();
  console.emplace(std::nullopt, engine::wing::WING_PORT);
  click("labelled('Export', 'Wing')[0]");
  ASSERT_TRUE(shows("String(document.activeElement && document.activeElement.value)", "127.0.0.1"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows("note()", "Wing send failed: no reply from 127.0.0.1", 30s)) << text("note()");
  EXPECT_EQ(console->received().size(), 1u);
  const auto sent = console->received().size();

  // Opened again, the project shows its air band and its route; forgetting sends nothing.
  send({c::New{}});
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Untitled"; }, 20s));
  send({c::Open{"Gig"}});
  ASSERT_TRUE(run_until([&] { return std::string(gtk_window_get_title(window())) == "Korvane - Gig"; }, 20s));
  EXPECT_TRUE(shows("counts('Zones')", "under 1 dB, no band|" + air_band)) << text("counts('Zones')");
  EXPECT_TRUE(shows("counts('Export')", route)) << text("counts('Export')");
  click("crosses('Export')[0]");
  EXPECT_TRUE(shows("counts('Export')", ""));
  pause(1s);
  EXPECT_EQ(console->received().size(), sent) << "forgetting sends nothing";
}

}  // namespace
