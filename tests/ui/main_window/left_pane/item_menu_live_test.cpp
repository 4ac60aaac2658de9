// A project row's menu on a real engine measuring the virtual room, in the main window under
// Xvfb, worked with the mouse and the keys: Export… of the open, changed project asks first, and
// what the question is answered with is carried out after the menu has closed.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/trace/session.hpp"
#include "src/proto/command.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;
namespace cmd = proto::command;

class ItemMenuLive : public LiveWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(open_with_client());
  }
  std::string title() { return gtk_window_get_title(window()); }
  bool titled(const std::string& expected) {
    return run_until([&] { return title() == expected; }, 60s);
  }
  // Whether the project file comes to hold these sources, '|' between them.
  static bool holds(const fs::path& file, const std::string& sources) {
    return run_until([&] { return sources_in(file) == sources; }, 60s);
  }
  // A change to the project, as another client makes it.
  void change(const std::string& source) {
    ASSERT_NO_FATAL_FAILURE(send({proto::Command{cmd::Edit{proto::edits::AddSource{source}}}}));
  }
  static std::string row(const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div')).find(r => "
           "(r.querySelector('.name') || {}).textContent === '" +
           name + "')";
  }
  // A right click on the row, then a click on the menu's "Export…".
  void export_from_menu(const std::string& name) {
    const auto at = text("(() => { const r = (" + row(name) +
                         ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].join(' '); "
                         "})()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at.c_str(), "%lf %lf", &x, &y), 2) << at;
    pointer_event(view(), GDK_BUTTON_PRESS, x, y, 3, 0);
    pointer_event(view(), GDK_BUTTON_RELEASE, x, y, 3, 0);
    const std::string entry =
        "Array.from(document.querySelectorAll('.context-menu-item')).find(i => i.textContent.startsWith('Export'))";
    ASSERT_TRUE(shows("String(!!(" + entry + "))", "true")) << "no menu";
    click(entry);
  }
  // The open question's title and text, empty without one.
  static constexpr const char* QUESTION =
      "(() => { const c = document.querySelector('.alert-card'); return c ? "
      "c.querySelector('.alert-title').innerText + '|' + c.querySelector('.alert-content').innerText.trim() : "
      "''; })()";
  std::string question() { return text(QUESTION); }
  bool asked() { return shows(QUESTION, "Unsaved Changes|Save changes to P1?"); }
  bool unasked() { return shows("String(document.querySelectorAll('.alert-card').length)", "0"); }
  // The export panel's title and proposed name; answered with `name` in `folder`, or cancelled
  // when `name` is empty.
  std::string answer_panel(const fs::path& folder, const std::string& name) {
    GtkFileChooserDialog* dialog = open_chooser(60s);
    if (!dialog) return "no panel";
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gchar* proposed = gtk_file_chooser_get_current_name(chooser);
    const std::string seen = std::string(gtk_window_get_title(GTK_WINDOW(dialog))) + "|" + (proposed ? proposed : "");
    g_free(proposed);
    if (name.empty()) {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    } else {
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      run_until(
          [&] {
            gchar* current = gtk_file_chooser_get_current_folder(chooser);
            const bool same = current && folder == current;
            g_free(current);
            return same;
          },
          20s);
      gtk_file_chooser_set_current_name(chooser, name.c_str());
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    run_until([&] { return open_chooser(0s) == nullptr; }, 20s);
    return seen;
  }
  // The sources of a project file, or why it cannot be read.
  static std::string sources_in(const fs::path& file) {
    const auto session = engine::trace::Session::try_read(file);
    if (!session) return session.error();
    std::string names;
    for (const auto& s : session->sources) names += (names.empty() ? "" : "|") + s;
    return names;
  }
};

// Saved as "P1" and changed; the row's Export… asks, and Save, clicked, saves P1 and then offers
// the export panel. Afterwards New, File › Export… and the row's Export… still ask; Save by Enter
// works the same.
TEST_F(ItemMenuLive, SaveInTheQuestionARowsExportAskedSavesThenExports) {
  const fs::path stored = *api::client::product.config_dir() / "projects" / "P1.kvproject";
  ASSERT_NO_FATAL_FAILURE(send({proto::Command{cmd::SaveAs{"P1"}}}));
  ASSERT_TRUE(run_until([&] { return fs::exists(stored) && title() == "Korvane - P1"; }, 60s)) << title();
  ASSERT_NO_FATAL_FAILURE(change("Main L"));
  ASSERT_TRUE(titled("Korvane - P1*")) << title();
  click("Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText.trim() === "
        "'Projects')");
  ASSERT_TRUE(shows("String(!!" + row("P1") + ")", "true"));

  ASSERT_NO_FATAL_FAILURE(export_from_menu("P1"));
  ASSERT_TRUE(asked()) << question();
  click("Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === 'Save')");
  EXPECT_TRUE(unasked()) << question();
  ASSERT_TRUE(titled("Korvane - P1")) << "not saved: " << title();
  EXPECT_TRUE(holds(stored, "Main L")) << sources_in(stored);
  const test_support::TempFolder out{"korvane-row-export"};
  EXPECT_EQ(answer_panel(out.path, "Exported.kvproject"), "Export Project|P1.kvproject");
  EXPECT_TRUE(holds(out.path / "Exported.kvproject", "Main L")) << sources_in(out.path / "Exported.kvproject");

  // The question is free for whatever asks next.
  ASSERT_NO_FATAL_FAILURE(change("Sub"));
  ASSERT_TRUE(titled("Korvane - P1*")) << title();
  key(GDK_KEY_n, GDK_CONTROL_MASK);
  EXPECT_TRUE(asked()) << "New: " << question();
  key(GDK_KEY_Escape);
  ASSERT_TRUE(unasked());
  GtkMenuItem* file_export = menu_item(shell->window().menu_bar(), "Export...");
  ASSERT_NE(file_export, nullptr);
  gtk_menu_item_activate(file_export);
  EXPECT_TRUE(asked()) << "File › Export…: " << question();
  key(GDK_KEY_Escape);
  ASSERT_TRUE(unasked());
  EXPECT_EQ(title(), "Korvane - P1*") << "Cancel keeps the changes";

  ASSERT_NO_FATAL_FAILURE(export_from_menu("P1"));
  ASSERT_TRUE(asked()) << "the row's Export… again: " << question();
  key(GDK_KEY_Return);
  EXPECT_TRUE(titled("Korvane - P1")) << "not saved: " << title();
  EXPECT_TRUE(holds(stored, "Main L|Sub")) << sources_in(stored);
  EXPECT_EQ(answer_panel(out.path, ""), "Export Project|P1.kvproject");
}

}  // namespace
