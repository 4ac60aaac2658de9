// Capturing and saving on a real engine measuring the virtual room, in the main window under
// Xvfb, driven by real keys and clicks. The executable runs in a network namespace of its
// own, so the engine's fixed port is this test's.
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shared-ui/src/icons.hpp"
#include "src/proto/command.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

class ProjectsLive : public LiveWindow {
 protected:
  void adjust(engine::settings::EngineSettings& settings) override { meter_on_measurement_input(settings); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(start_engine());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(connected()) << "never connected";
  }
  bool drawn(const char* id) {
    return run_until(
        [&] {
          auto d = text(std::string("(document.getElementById('") + id +
                        "') || {getAttribute: () => ''}).getAttribute('d')");
          return !d.empty();
        },
        20s);
  }
  void type(std::string_view letters) {
    for (char c : letters) {
      key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
      pause(60ms);  // a person's pace: the page answers each key before the next
    }
  }
  // A real click in the middle of the first element the selector finds.
  void click(const std::string& selector) { click_element("document.querySelector('" + selector + "')"); }
  void click_element(const std::string& element) {
    const auto rect =
        text("(() => { const r = " + element +
             ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].join(' '); "
             "})()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(rect.c_str(), "%lf %lf", &x, &y), 2) << element << ": " << rect;
    click_at(view(), x, y);
  }
  void right_click(const std::string& element) {
    const auto rect =
        text("(() => { const r = " + element +
             ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].join(' '); "
             "})()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(rect.c_str(), "%lf %lf", &x, &y), 2) << element << ": " << rect;
    pointer_event(view(), GDK_BUTTON_PRESS, x, y, 3, 0);
    pointer_event(view(), GDK_BUTTON_RELEASE, x, y, 3, 0);
  }
  static std::string left_tab(const std::string& label) {
    return "Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText.trim() === '" +
           label + "')";
  }
  // The name of a row in the left pane's list.
  static std::string left_row(const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=left] .kv-list .name')).find(n => n.textContent === '" +
           name + "')";
  }
  // On a running measurement, Enter, a new source's name in the card, OK; true once the left
  // pane lists the trace. `script` gives the name as a page expression instead of keys.
  testing::AssertionResult store_new(const std::string& name, bool script = false) {
    const std::string traces = "String(document.querySelectorAll('[data-pane=left] .kv-list .trace').length)";
    const std::string field = "document.querySelector('.alert-card input[placeholder=\"New source name\"]')";
    const std::string nothing =
        "String((document.querySelector('.alert-content') || {innerText: ''}).innerText.includes('Nothing captured'))";
    const std::string notice = "(document.querySelector('.alert-content') || {innerText: ''}).innerText";
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (text(RUNNING) != "true") key(GDK_KEY_space);
      if (!shows(RUNNING, "true") || !open_capture_card() || !shows("String(!!" + field + ")", "true"))
        return testing::AssertionFailure() << "no capture card";
      if (script) {
        text("(() => { const f = " + field + "; f.value = " + name +
             "; f.dispatchEvent(new Event('input', {bubbles: true})); return ''; })()");
        if (!shows(field + ".value === " + name + " ? 'typed' : 'not yet'", "typed"))
          return testing::AssertionFailure() << "the field never took the name";
      } else {
        type(name);
        if (!shows(field + ".value", name)) return testing::AssertionFailure() << "the field never took the name";
      }
      click(".alert-card .horizontal.space-between > :last-child");
      if (!run_until([&] { return text(traces) == "1" || !text(notice).empty(); }, 60s))
        return testing::AssertionFailure() << "neither a trace nor a notice";
      if (text(traces) == "1") return testing::AssertionSuccess();
      if (text(nothing) != "true") return testing::AssertionFailure() << "the engine says: " << text(notice);
      key(GDK_KEY_Escape);
      if (!shows("String(document.querySelectorAll('.alert-card').length)", "0"))
        return testing::AssertionFailure() << "the notice stays";
    }
    return testing::AssertionFailure() << "nothing captured, three times";
  }
  std::string title() { return gtk_window_get_title(window()); }
  bool titled(const std::string& expected) {
    return run_until([&] { return title() == expected; }, 20s);
  }
};

const std::string SELECTED_TRACES =
    "Array.from(document.querySelectorAll('[data-pane=left] .trace.selected .name'), n => n.textContent).join('|')";
const std::string STATUS = "document.querySelector('.kv-status .msg').textContent";

const std::string ROW_NAMES =
    "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div'), "
    "d => d.className + ':' + d.querySelector('.name').textContent).join('|')";

TEST_F(ProjectsLive, ScreenshotCaptureThroughThePromptThenSaveAsAndNew) {
  const std::string cards = "String(document.querySelectorAll('.alert-card').length)";
  // A stored capture ends the run, a little after the card closes: wait for that, then run.
  auto run_again = [&] {
    shows(RUNNING, "false", 3s);
    if (text(RUNNING) != "true") key(GDK_KEY_space);
    return shows(RUNNING, "true");
  };
  // OK stores the capture as the trace `count` of the list. A busy engine may not have had its
  // measurement in time and says "Nothing captured, press Enter again": the test does so.
  const std::string traces = "String(document.querySelectorAll('[data-pane=left] .kv-list .trace').length)";
  const std::string nothing =
      "String((document.querySelector('.alert-content') || {innerText: ''}).innerText.includes('Nothing captured'))";
  auto store = [&](int count) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      click(".alert-card .horizontal.space-between > :last-child");
      if (!run_until([&] { return text(traces) == std::to_string(count) || text(nothing) == "true"; }, 60s))
        return false;
      if (text(traces) == std::to_string(count)) return true;
      key(GDK_KEY_Escape);
      if (!shows(cards, "0") || !run_again() || !open_capture_card()) return false;
    }
    return false;
  };
  const std::string focused = "String(document.activeElement && document.activeElement.placeholder)";
  key(GDK_KEY_space);
  ASSERT_TRUE(drawn("tf-mag")) << "no live curve";
  ASSERT_TRUE(shows(RUNNING, "true"));
  // The engine holds a snapped capture for 5 s: the card is answered at once.
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(CAPTURE_CARD, "true")) << "no capture card";
  EXPECT_EQ(text("document.querySelector('.alert-title').innerText"), "Capture");
  EXPECT_TRUE(shows(focused, "New source name")) << "the new source's field takes the keys";
  type("Main L");
  // Keys and clicks reach a busy page through separate queues: OK waits until the field holds the name.
  ASSERT_TRUE(
      shows("document.querySelector('.alert-card input[placeholder=\"New source name\"]').value", "Main L"));
  ASSERT_TRUE(store(1)) << "the trace never came";
  ASSERT_TRUE(shows(cards, "0")) << "the card stays";
  EXPECT_TRUE(titled("Korvane - Untitled*")) << title();

  // The next capture proposes the stored trace's source, which the engine now has.
  for (const char* theme : {"dark", "light"}) {
    ASSERT_TRUE(shows("document.body.className.split(' ')[0]", theme));
    ASSERT_TRUE(run_again());
    ASSERT_TRUE(open_capture_card()) << theme;
    EXPECT_TRUE(shows(
        "String(document.querySelector('.kv-dialog .kv-card .row').innerText.includes('Main L'))", "true"));
    screenshot(std::string("capture_prompt_") + theme);
    // "New source…" in the source's drop-down gives the field for a new name.
    choose("Array.from(document.querySelectorAll('.alert-card .row')).find(r => "
           "r.querySelector('.label').innerText === 'Source').querySelector('button')",
           "New source…");
    const std::string field = "String(!!document.querySelector('.alert-card input[placeholder=\"New source name\"]'))";
    EXPECT_TRUE(shows(field, "true")) << theme;
    key(GDK_KEY_Escape);
    ASSERT_TRUE(shows(cards, "0"));
    key(GDK_KEY_v, GDK_CONTROL_MASK);
  }

  // Ctrl+S on the unnamed project asks for its name; the saved project is clean.
  key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Save project as"));
  EXPECT_TRUE(shows("String(document.activeElement && document.activeElement.value)", ""));
  type("Gig");
  key(GDK_KEY_Return);
  EXPECT_TRUE(titled("Korvane - Gig")) << title();
  // A new capture changes the saved project; New asks first.
  ASSERT_TRUE(run_again());
  ASSERT_TRUE(open_capture_card());
  ASSERT_TRUE(store(2));
  EXPECT_TRUE(titled("Korvane - Gig*")) << title();
  const std::string question =
      "(() => { const c = document.querySelector('.alert-card'); return c ? "
      "c.querySelector('.alert-title').innerText + '|' + "
      "c.querySelector('.alert-content').innerText.trim() : ''; })()";
  key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows(question, "Unsaved Changes|Save changes to Gig?")) << text(question);
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(cards, "0"));
  EXPECT_EQ(title(), "Korvane - Gig*") << "Cancel keeps everything";
  key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows(question, "Unsaved Changes|Save changes to Gig?"));
  const std::string dont_save =
      "[...document.querySelectorAll('.alert-card button')].find(b => b.innerText.trim() "
      "== \"Don't Save\")";
  ASSERT_EQ(text(dont_save + ".innerText.trim()"), "Don't Save");
  click_element(dont_save);
  EXPECT_TRUE(shows(cards, "0")) << text(question);
  EXPECT_TRUE(titled("Korvane - Untitled")) << title();
  EXPECT_EQ(text(cards), "0");

  // The saved project opens again from its row, as it was saved: one trace at the first position.
  click_element(left_tab("Projects"));
  ASSERT_TRUE(shows("String(!!" + left_row("Gig") + ")", "true"));
  click_element(left_row("Gig"));
  EXPECT_TRUE(titled("Korvane - Gig")) << title();
  click_element(left_tab("Positions"));
  ASSERT_TRUE(shows(ROW_NAMES, "folder selected:Position 1|trace c0:Main L"))
      << text("document.querySelector('[data-pane=left] .kv-list').innerText") << " / traces in the engine: "
      << engine_state().value_or(proto::State{}).project.traces.size();

  // The item menu's Delete, confirmed with Enter, deletes the trace in the engine.
  right_click(left_row("Main L"));
  const std::string delete_item =
      "Array.from(document.querySelectorAll('.context-menu-item')).find(i => i.textContent === 'Delete')";
  ASSERT_TRUE(shows("String(!!(" + delete_item + "))", "true"));
  click_element(delete_item);
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Delete Main L?"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows(ROW_NAMES, "folder selected:Position 1")) << text(ROW_NAMES);
  const auto state = engine_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->project.traces.empty());
  EXPECT_EQ(state->project.sources, std::vector<std::string>{"Main L"}) << "only the trace goes";
}

TEST_F(ProjectsLive, ImportOpensGtksChooserAndImportsTheFileUnderItsStem) {
  // A project file as the engine writes it, saved there and copied out under another name.
  auto client = test_engine::Client::connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->write(proto::line(proto::Command{proto::command::Edit{proto::edits::AddSource{"Main L"}}}).value()));
  ASSERT_TRUE(client->write(proto::line(proto::Command{proto::command::SaveAs{"Gig"}}).value()));
  const fs::path saved = *api::client::product.config_dir() / "projects" / "Gig.kvproject";
  ASSERT_TRUE(run_until([&] { return fs::exists(saved) && titled("Korvane - Gig"); }, 20s)) << title();
  const test_support::TempFolder files{"korvane-import"};
  const fs::path file = files.path / "Hall Rig.kvproject";
  fs::copy_file(saved, file);

  GtkMenuItem* item = menu_item(shell->window().menu_bar(), "Import...");
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(item);
  GtkFileChooserDialog* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr) << "no open panel";
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Import Project");
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  const auto offered = [&](const char* name) {
    GtkFileFilterInfo info{GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME), name,
                           nullptr, name, nullptr};
    return gtk_file_filter_filter(filter, &info) != FALSE;
  };
  EXPECT_TRUE(offered("Hall Rig.kvproject"));
  EXPECT_FALSE(offered("Hall Rig.txt"));
  choose_file(chooser, file);

  EXPECT_TRUE(titled("Korvane - Hall Rig")) << title();
  const auto state = engine_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->file.name, "Hall Rig");
  EXPECT_EQ(state->project.sources, std::vector<std::string>{"Main L"});
  EXPECT_EQ(state->projects, (std::vector<std::string>{"Gig", "Hall Rig"}));
}

// A capture into a new source becomes the selection; once the run is stopped the status bar
// views it.
TEST_F(ProjectsLive, ACaptureIntoANewSourceBecomesTheSelectedTrace) {
  key(GDK_KEY_space);
  ASSERT_TRUE(drawn("tf-mag")) << "no live curve";
  ASSERT_TRUE(store_new("Main L"));
  EXPECT_TRUE(shows(SELECTED_TRACES, "Main L")) << text(SELECTED_TRACES);
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(RUNNING, "false"));
  EXPECT_TRUE(shows("String(" + STATUS + ".startsWith('Viewing Main L at Position 1, '))", "true")) << text(STATUS);
  EXPECT_EQ(text(SELECTED_TRACES), "Main L");
}

// The engine keeps the first 120 characters of a name; the window sends the name cut the same
// way, so the capture is stored under it. Two-byte characters: the cut is on characters.
TEST_F(ProjectsLive, ACaptureUnderANewSourceNameOverTheLimitIsStoredUnderItsCutName) {
  const std::string letter = "\xc3\xa9";  // é
  std::string cut;
  for (int i = 0; i < 120; ++i) cut += letter;
  key(GDK_KEY_space);
  ASSERT_TRUE(drawn("tf-mag")) << "no live curve";
  ASSERT_TRUE(store_new("'\\u00e9'.repeat(200)", true));
  const auto state = engine_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->project.sources, std::vector<std::string>{cut});
  ASSERT_EQ(state->project.traces.size(), 1u);
  EXPECT_EQ(state->project.traces[0].source, cut);
  EXPECT_TRUE(shows(SELECTED_TRACES, cut)) << text(SELECTED_TRACES);
}

}  // namespace
