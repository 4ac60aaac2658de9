// A microphone calibration file chosen through GTK's own file chooser in the main window under
// Xvfb, on a real engine on the virtual room: the engine keeps it in its library and settings and
// the Input card selects it. The executable runs in a network namespace of its own, so the
// engine's fixed port is this test's.
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/miccal/folder.hpp"
#include "src/kvn/kvn.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

class MicCalLive : public LiveWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(open_connected_window());
  }
  // The button of the Input card's row with this label.
  static std::string input_row(const std::string& label) {
    return "Array.from(Array.from(document.querySelectorAll('[data-pane=right] .kv-card')).find(c => "
           "c.querySelector('.name') && c.querySelector('.name').innerText === 'Input').querySelectorAll('.row'))"
           ".find(r => r.querySelector('.label').innerText === '" +
           label + "').querySelector('button')";
  }
  // The engine's settings as it last wrote them.
  engine::settings::EngineSettings stored() {
    const auto text = test_support::read_all(*api::client::product.config_dir() / "engine.kvn");
    return kvn::from_text<engine::settings::EngineSettings>(text).value_or(engine::settings::EngineSettings{});
  }

  test_support::TempFolder files{"korvane-mic-cal"};
};

TEST_F(MicCalLive, AFileChosenInGtksChooserReachesTheEnginesLibraryAndSettings) {
  const fs::path file = files.path / "ECM8000.txt";
  std::ofstream(file) << "20 -1.5\n1000 0\n20000 2.25\n";

  const std::string mic_cal = input_row("Mic cal");
  ASSERT_TRUE(shows("(" + mic_cal + ").innerText.trim()", "None", 30s)) << text("(" + mic_cal + ").innerText");
  choose(mic_cal, "Add file…");

  GtkFileChooserDialog* dialog = open_chooser();
  ASSERT_NE(dialog, nullptr) << "no open panel";
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Microphone calibration file");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  ASSERT_NE(gtk_file_chooser_get_filter(chooser), nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)), "Calibration");
  choose_file(chooser, file);

  EXPECT_TRUE(shows("document.querySelector('.kv-status .msg').innerText.trim()",
                    "Mic calibration: 3 points, 20 Hz..20000 Hz"))
      << text("document.querySelector('.kv-status .msg').innerText");
  ASSERT_TRUE(shows("(" + mic_cal + ").innerText.trim()", "ECM8000.txt")) << "the card never selected it";
  EXPECT_TRUE(run_until([&] { return stored().mic_cal_path == "ECM8000.txt"; }, 30s))
      << "the engine's settings file never named it";
  const auto library = *engine::miccal::library_folder() / "ECM8000.txt";
  EXPECT_EQ(test_support::read_all(library), "20 -1.5\n1000 0\n20000 2.25\n");

  // Removed again through the card: the engine forgets it and the card shows none.
  choose(mic_cal, "Remove “ECM8000.txt”…");
  const std::string title = "(document.querySelector('.alert-title') || {}).innerText";
  ASSERT_TRUE(shows(title, "Remove Calibration")) << text(title);
  click("Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === 'Remove')");
  EXPECT_TRUE(shows("(" + mic_cal + ").innerText.trim()", "None")) << text("(" + mic_cal + ").innerText");
  EXPECT_TRUE(run_until([&] { return stored().mic_cal_path.empty() && !fs::exists(library); }, 30s));
}

}  // namespace
