// The save and open panels under a private X display, answered the way a user would answer
// GTK's own file chooser (GtkFileChooserNative shows it in-process without a portal): the
// chosen file is written whole, or left as it was when the write fails.
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/executor_driver.hpp"
#include "src/ui/files/panels.hpp"
#include "tests/support/display.hpp"
#include "vdom/executor.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = false;
  while (!(reached = done()) && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return reached;
}

GtkFileChooserDialog* open_chooser() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
  g_list_free(windows);
  return found;
}

// Replace questions (GTK's own for a name typed over an existing file) answered Replace.
gboolean confirm_replace(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

class FilePanels : public ::testing::Test {
 protected:
  // GTK opens one display per process: the tests share it.
  static void SetUpTestSuite() {
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no session settings daemon under the test display
    environment = new test_support::WindowEnvironment;
    gtk_ready = environment->display().ok() && gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() { delete environment; }
  void SetUp() override {
    ASSERT_TRUE(environment->display().ok()) << environment->display().error();
    ASSERT_TRUE(gtk_ready) << "GTK could not open " << environment->display().name();
    folder = environment->temp() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
  }

  // Runs `task` on the main thread's executor, driven by the GTK loop like the window's.
  template <class T>
  std::optional<T> run(vdom::Task<T> task, const std::function<void(GtkFileChooser*)>& answer) {
    auto result = std::make_shared<std::optional<T>>();
    vdom::spawn([](vdom::Task<T> t, std::shared_ptr<std::optional<T>> out) -> vdom::Task<void> {
      *out = co_await std::move(t);
    }(std::move(task), result));
    GtkFileChooserDialog* chooser = nullptr;
    if (!run_until([&] { return (chooser = open_chooser()) != nullptr; })) {
      ADD_FAILURE() << "no file panel opened";
      return std::nullopt;
    }
    guint confirming = g_timeout_add(20, confirm_replace, nullptr);
    answer(GTK_FILE_CHOOSER(chooser));
    run_until([&] { return result->has_value(); });
    g_source_remove(confirming);
    return *result;
  }

  // Picks `file` in an open panel once the panel has selected it, and accepts.
  static void pick(GtkFileChooser* chooser, const fs::path& file) {
    gtk_file_chooser_select_filename(chooser, file.c_str());
    run_until([&] {
      gchar* chosen = gtk_file_chooser_get_filename(chooser);
      bool selected = chosen && file == chosen;
      g_free(chosen);
      return selected;
    });
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  static void save_as(GtkFileChooser* chooser, const fs::path& folder, const std::string& name) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // The name is taken relative to the folder the panel shows: wait until it shows ours.
    run_until([&] {
      gchar* current = gtk_file_chooser_get_current_folder(chooser);
      bool same = current && folder == current;
      g_free(current);
      return same;
    });
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  // The folder the panel shows once it has settled on `expected`, or whatever it shows after a
  // while when it does not.
  static fs::path shown_folder(GtkFileChooser* chooser, const fs::path& expected) {
    fs::path shown;
    run_until(
        [&] {
          gchar* current = gtk_file_chooser_get_current_folder(chooser);
          shown = current ? fs::path(current) : fs::path();
          g_free(current);
          return shown == expected;
        },
        5s);
    return shown;
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  static inline test_support::WindowEnvironment* environment = nullptr;
  static inline bool gtk_ready = false;
  vdom::SteadyClock clock;
  vdom::Executor executor{clock};
  vexa_desktop::ExecutorDriver driver{executor};
  fs::path folder;
};

// First in this file: a panel in a process where none was answered yet opens in the home folder,
// not the working directory; later ones in the folder of the latest choice, whichever panel it
// was made in.
TEST_F(FilePanels, PanelsOpenInTheFolderOfTheLatestChoiceElseAtHome) {
  const fs::path home = environment->temp();  // HOME under the test display
  const fs::path exports = folder / "exports";
  const fs::path calibrations = folder / "calibrations";
  fs::create_directories(exports);
  fs::create_directories(calibrations);
  const fs::path cal = calibrations / "mic.cal";
  { std::ofstream(cal) << "20 0.5"; }

  fs::path shown;
  auto saved = run(ui::files::save("Export", "Room.txt", "Text", {"txt"}, "x"), [&](GtkFileChooser* chooser) {
    shown = shown_folder(chooser, home);
    save_as(chooser, exports, "Room.txt");
  });
  ASSERT_TRUE(saved && *saved && **saved);
  EXPECT_EQ(shown, home) << "the working directory is " << fs::current_path();

  auto opened =
      run(ui::files::open("Add Calibration", "Calibration files", {"cal"}), [&](GtkFileChooser* chooser) {
        shown = shown_folder(chooser, exports);
        pick(chooser, cal);
      });
  ASSERT_TRUE(opened && *opened);
  EXPECT_EQ(shown, exports);

  // A cancelled panel leaves the folder as it was.
  for (int i = 0; i < 2; ++i) {
    saved = run(ui::files::save("Export", "Room.txt", "Text", {"txt"}, "x"), [&](GtkFileChooser* chooser) {
      shown = shown_folder(chooser, calibrations);
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    });
    ASSERT_TRUE(saved && *saved);
    EXPECT_EQ(shown, calibrations) << "panel " << i;
  }
}

TEST_F(FilePanels, SaveWritesTheChosenFileWholeAndGivesTheFiltersExtensionToABareName) {
  // The panel proposes the name and offers only the filter's files, whatever their case.
  std::string offered_name;
  std::string filter_name;
  auto saved = run(ui::files::save("Export Project", "Room A.kvproject", "Korvane project", {"kvproject"},
                                   std::string("\0project\xff", 9)),
                   [&](GtkFileChooser* chooser) {
                     gchar* name = gtk_file_chooser_get_current_name(chooser);
                     offered_name = name ? name : "";
                     g_free(name);
                     GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
                     filter_name = filter ? gtk_file_filter_get_name(filter) : "";
                     save_as(chooser, folder, "Room A.kvproject");
                   });
  ASSERT_TRUE(saved && *saved && **saved) << (saved && !*saved ? saved->error() : "no answer or cancelled");
  EXPECT_EQ(offered_name, "Room A.kvproject");
  EXPECT_EQ(filter_name, "Korvane project");
  EXPECT_EQ(fs::path(***saved), folder / "Room A.kvproject");
  EXPECT_EQ(read(folder / "Room A.kvproject"), std::string("\0project\xff", 9));

  // A name typed without an extension gets the filter's; an empty block makes an empty file.
  saved = run(ui::files::save("Export", "x.kvproject", "Korvane project", {"kvproject"}, ""),
              [&](GtkFileChooser* chooser) { save_as(chooser, folder, "Hall"); });
  ASSERT_TRUE(saved && *saved && **saved);
  EXPECT_EQ(***saved, (folder / "Hall.kvproject").string());
  EXPECT_TRUE(fs::exists(folder / "Hall.kvproject"));
  EXPECT_EQ(fs::file_size(folder / "Hall.kvproject"), 0u);
  EXPECT_FALSE(fs::exists(folder / "Hall"));

  // Over an existing file: its whole content is replaced.
  saved = run(ui::files::save("Export", "x.txt", "Text", {"txt"}, "new"),
              [&](GtkFileChooser* chooser) { save_as(chooser, folder, "Room A.kvproject"); });
  ASSERT_TRUE(saved && *saved && **saved);
  EXPECT_EQ(read(folder / "Room A.kvproject"), "new");
}

TEST_F(FilePanels, AFailedWriteKeepsTheOldFileAndCancelTouchesNothing) {
  // The longest name the file system takes: the file is there, but no temporary file can
  // stand beside it, so the write fails before anything is replaced.
  const std::string name = std::string(245, 'r') + ".kvproject";
  { std::ofstream(folder / name) << "old content"; }
  auto saved = run(ui::files::save("Export", "x.kvproject", "Korvane project", {"kvproject"}, "new content"),
                   [&](GtkFileChooser* chooser) { save_as(chooser, folder, name); });
  ASSERT_TRUE(saved);
  ASSERT_FALSE(*saved) << "a failed write was reported as written";
  EXPECT_EQ(saved->error(), "File name too long");
  EXPECT_EQ(read(folder / name), "old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  saved = run(ui::files::save("Export", "x.kvproject", "Korvane project", {"kvproject"}, "new content"),
              [&](GtkFileChooser* chooser) {
                gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                gtk_file_chooser_set_current_name(chooser, "cancelled.kvproject");
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
              });
  ASSERT_TRUE(saved && *saved);
  EXPECT_FALSE(**saved);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(FilePanels, OpenGivesTheChosenFileOrNone) {
  const fs::path cal = folder / "mic.CAL";
  { std::ofstream(cal) << "20 0.5"; }
  auto opened = run(ui::files::open("Add Calibration", "Calibration files", {"cal", "txt"}),
                    [&](GtkFileChooser* chooser) { pick(chooser, cal); });
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, cal);

  opened = run(ui::files::open("Add Calibration", "Calibration files", {"cal"}), [](GtkFileChooser* chooser) {
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  });
  ASSERT_TRUE(opened);
  EXPECT_FALSE(*opened);
}

}  // namespace
