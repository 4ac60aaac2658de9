// The update check and download in a real shell under Xvfb, its engine a fake one on the
// engine's port and an update service of the test on 127.0.0.1 (the executable runs in a
// network namespace of its own): Help › Check for Updates, the start-up notice that waits for
// an open dialog, and Update with real keys. The offer's look is written as screenshots.
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/dialogs/update_check.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/update_service.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;
using api::client::product;

// The test's release key, given to the window as the built-in one would be.
std::string& test_key() {
  // One string for the whole process, set anew by each SetUp: window_with_test_key takes no
  // arguments and so cannot reach the fixture's key.
  static std::string key;
  return key;
}
// Reads the key when the component is built, so SetUp must have stored it before open(). The
// context is provided ahead of the main window, which is to find it there.
vdom::Node window_with_test_key() {
  vdom::provide_context(ui::main_window::ReleaseKey{test_key()});
  return vdom::component(ui::main_window::main_window);
}

// Each test sets the service's answer before open(), because the window asks by itself at
// start-up. A later service.answer() then serves the checks made from the menu.
class UpdateWindow : public WindowPage {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WindowPage::SetUp());
    test_key() = key.public_b64();
    ::setenv("KORVANE_SERVER_URL", service.url().c_str(), 1);
    // Both variables are read after the base's SetUp and must be set by then, as a path cannot be
    // built from a null pointer.
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    downloads = fs::path(std::getenv("HOME")) / "Downloads";
    fs::create_directories(config);
    fs::create_directories(downloads);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  }
  void TearDown() override {
    // The base finishes first, so the service's address stays in the environment until then.
    WindowPage::TearDown();
    ::unsetenv("KORVANE_SERVER_URL");
  }

  // The order matters: the theme is saved and the fake engine is on its port before the shell
  // starts and looks for them. Two waits follow, since a visible window does not yet mean that the
  // page has drawn its container.
  void open(bool dark = true) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.save();
    engine.emplace(test_support::greeting(), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(window_with_test_key));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(run_until([&] { return text("document.querySelector('.kv-container') !== null") == "true"; }, 30s));
  }
  // The signature is made over `file` whatever is served, which lets a test serve a body that does
  // not match it. An empty body means the default: the right archive, held back 1500 ms so that
  // the Busy dialog can be seen and tried.
  api::UpdateInfo offer(std::uint64_t epoch, test_support::ServedFile served = {}) {
    const std::string notes = "Faster capture.\n\n- Phase readout keeps two decimals\n- Remote shows its QR code";
    auto info = test_support::signed_release(key, epoch, "2030.01.01-0900", "korvane-2030.01.01-0900.tar.gz", file, notes);
    if (served.body.empty()) served = {std::string(file), file.size(), 1500ms};
    service.file("/api/download/korvane-linux/2030.01.01-0900/korvane-2030.01.01-0900.tar.gz", std::move(served));
    return info;
  }
  void choose_check_for_updates() {
    GtkMenuItem* item = menu_item(shell->window().menu_bar(), "Check for Updates...");
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(item);
  }

  // Gives title, content and button labels joined by "|", and several cards joined by "||"; with
  // no dialog open it is empty. An Info reads "title|content|OK", while Busy has no buttons and
  // ends after its content.
  std::string dialog_text() {
    return text(
        "Array.from(document.querySelectorAll('.alert-card')).map(c => [c.querySelector('.alert-title').innerText, "
        "c.querySelector('.alert-content').textContent, ...Array.from(c.querySelectorAll('button'), "
        "b => b.innerText.trim())].join('|')).join('||')");
  }
  // The match is exact, so a second card or an extra button fails it too. An empty `expected`
  // waits for the dialog to close.
  bool dialog_shows(const std::string& expected, std::chrono::seconds limit = 20s) {
    return run_until([&] { return dialog_text() == expected; }, limit);
  }

  static constexpr std::string_view file = "the archive of a newer Korvane build";
  test_support::ReleaseKey key;
  test_support::UpdateService service;
  fs::path downloads;
  std::optional<test_support::FakeEngine> engine;
};

// textContent puts nothing between blocks, hence "capture.Phase" without a space. The notes' list
// marks are gone because they are rendered as a list.
const std::string offer_text =
    "Update available: 2030.01.01-0900|Faster capture.Phase readout keeps two decimalsRemote shows its QR code"
    "The update is downloaded, checked and saved to your Downloads folder.|Later|Update";

TEST_F(UpdateWindow, TheMenuCheckTellsTheLatestVersionThenOffersANewerOneThatUpdateSaves) {
  service.answer(test_support::answer_json(offer(product.version_epoch)));
  open();
  // The menu has not been used yet, so this one request can only come from the start-up check.
  ASSERT_TRUE(run_until([&] { return service.requests().size() == 1; }, 20s)) << "the start-up check";
  pause(500ms);  // nothing may show
  EXPECT_EQ(dialog_text(), "") << "the start-up check tells nothing when nothing is newer";

  choose_check_for_updates();
  EXPECT_TRUE(dialog_shows(fmt::format("Up to date|Korvane {} is the latest version.|OK", product.version_display)));
  press_key(window(), GDK_KEY_Return, GdkModifierType(0));
  ASSERT_TRUE(dialog_shows(""));

  service.answer(test_support::answer_json(offer(product.version_epoch + 1)));
  choose_check_for_updates();
  ASSERT_TRUE(dialog_shows(offer_text));
  // Return takes the offer's Update, as it took OK in the dialog before.
  press_key(window(), GDK_KEY_Return, GdkModifierType(0));
  const std::string busy = "Updating to 2030.01.01-0900…|Downloading and checking the update.";
  ASSERT_TRUE(dialog_shows(busy));
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  press_key(window(), GDK_KEY_Return, GdkModifierType(0));
  pause(300ms);  // nothing may close it
  EXPECT_EQ(dialog_text(), busy) << "neither key closes the Busy dialog";
  const fs::path saved = downloads / "korvane-2030.01.01-0900.tar.gz";
  EXPECT_TRUE(dialog_shows("Update downloaded|Saved " + saved.string() + ".|OK"));
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file);
}

TEST_F(UpdateWindow, ATamperedDownloadIsRefusedAndNothingIsWritten) {
  // A start-up check that meets this answer fails without a dialog, leaving the page free for the
  // check from the menu.
  service.answer("not yet", 404);
  open();
  // Drops the first byte and adds "!" at the end: still 36 bytes, so the size agrees and only the
  // checksum can refuse the file.
  auto info = offer(product.version_epoch + 1, {std::string(file.substr(1)) + "!", file.size()});
  service.answer(test_support::answer_json(info));
  choose_check_for_updates();
  ASSERT_TRUE(dialog_shows(offer_text));
  press_key(window(), GDK_KEY_Return, GdkModifierType(0));
  EXPECT_TRUE(dialog_shows("Update|Update failed: update checksum mismatch|OK"));
  // The refusal comes after a complete download, yet not even a partial file may be left.
  EXPECT_TRUE(fs::is_empty(downloads));
}

TEST_F(UpdateWindow, AStartupOfferWaitsForTheOpenDialogToClose) {
  // The answer comes late enough for the quit question to be open first.
  service.answer(test_support::answer_json(offer(product.version_epoch + 1)), 200, 3s);
  open();
  // Closing the window only asks whether to quit, which gives the test a dialog that the update
  // check did not open.
  gtk_window_close(window());
  ASSERT_TRUE(run_until([&] { return dialog_text().starts_with("Quit Korvane|"); }, 20s));
  // Without this wait the pause below could pass before the answer was sent, and would prove
  // nothing.
  ASSERT_TRUE(run_until([&] { return service.last_body_sent() > 0; }, 20s)) << "the late answer";
  pause(1500ms);  // the window takes the answer: nothing may replace the question
  EXPECT_TRUE(dialog_text().starts_with("Quit Korvane|")) << "still the question: " << dialog_text();
  // Escape dismisses the question and keeps the window, so the held-back notice can now appear.
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  EXPECT_TRUE(dialog_shows("Update available|Korvane 2030.01.01-0900 is available. Install it from Help › Check for "
                           "Updates.|OK"));
}

// The parameter is the `dark` flag of open(): true for the dark theme, false for the light one.
class UpdateWindowLook : public UpdateWindow, public testing::WithParamInterface<bool> {};

TEST_P(UpdateWindowLook, ScreenshotUpdateAvailable) {
  service.answer("not yet", 404);
  open(GetParam());
  service.answer(test_support::answer_json(offer(product.version_epoch + 1)));
  choose_check_for_updates();
  // The full text has to be there first, or the picture could be taken before the offer is drawn.
  ASSERT_TRUE(dialog_shows(offer_text));
  screenshot(GetParam() ? "update_available_dark" : "update_available_light");
}

// testing::Bool() runs the test with false and true; the lambda turns these into the name endings
// Light and Dark.
INSTANTIATE_TEST_SUITE_P(Theme, UpdateWindowLook, testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
