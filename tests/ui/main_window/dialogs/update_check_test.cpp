// The window's update check and download against an update service of the test on 127.0.0.1,
// without a display: which dialog each outcome opens, the start-up check's patience and
// silence, and the Busy dialog that the download replaces with its result.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "api/client/update/notes_html.hpp"
#include "src/ui/main_window/dialogs/dialog_keys.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/update_check.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/update_service.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using api::client::product;
using api::client::update::notes_html;
using namespace ui::main_window;

// `module` is also what the start-up test compares with a log entry's module, so it has to match
// the name the update check logs under, or that wait runs out.
struct Names {
  static constexpr const char* module = "Korvane::ui::main_window";
  static constexpr const char* folder = "korvane-update-window";
};

// A configuration and home folder of the test's own, with a Downloads folder named in
// user-dirs.dirs, and the service's address in the environment.
class WindowUpdate : public test_support::ConfigFolderTest<Names> {
 protected:
  // The base's SetUp comes first because everything below is written under `root`. The addresses
  // and the key are in place before a test starts its first check.
  void SetUp() override {
    ConfigFolderTest::SetUp();
    // Copied into a string at once: the setenv that follows may invalidate the pointer getenv
    // returned.
    if (const char* home = std::getenv("HOME")) saved_home = home;
    ::setenv("HOME", root.c_str(), 1);
    fs::create_directories(root / "Downloads");
    // `$HOME` goes into the file literally, to be resolved against the HOME set above. The
    // temporary stream closes at the end of the statement, so the file is complete before a check
    // reads it.
    std::ofstream(root / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
    ::setenv("KORVANE_SERVER_URL", service.url().c_str(), 1);
    // The public half of the key that offer() signs with; an offer signed by another key would not
    // match it.
    f.cells.dialogs.release_key = key.public_b64();
  }
  void TearDown() override {
    ::unsetenv("KORVANE_SERVER_URL");
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
    ConfigFolderTest::TearDown();
  }

  // Signs a release and serves its archive, but does not announce it: a check sees the offer only
  // once the test passes the result to service.answer(). The epoch decides the outcome:
  // `product.version_epoch` is the running build, one more is newer. A test that wants another
  // body calls service.file() for the same path afterwards.
  api::UpdateInfo offer(std::uint64_t epoch, std::string notes = "Faster capture.") {
    auto info = test_support::signed_release(key, epoch, "2030.01.01-0900", "korvane-2030.tar.gz", file,
                                             std::move(notes));
    service.file("/api/download/korvane-linux/2030.01.01-0900/korvane-2030.tar.gz", {std::string(file), file.size()});
    return info;
  }
  // Turns the window's tasks until `done` holds.
  bool until(const std::function<bool()>& done) {
    // The window's tasks are run before each look at `done`, as a finished answer changes the
    // dialog only when they get their turn.
    return test_support::eventually([&] {
      f.h.settle();
      return done();
    });
  }
  std::optional<Dialog> dialog() { return f.cells.dialogs.dialog.peek(); }
  // Compares the whole dialog, its kind as well as its texts, and gives false when the wait runs
  // out.
  bool shows(const Dialog& expected) {
    return until([&] { return dialog() == expected; });
  }
  // Hands the event straight to the dialogs' key handler. Tests read dialog() right afterwards
  // without waiting, so a key's effect has to be there when this returns.
  void key_down(const std::string& code) {
    f.in_window([&] { dialog_keys(f.cells.shared, f.cells.dialogs, {{"type", "keydown"}, {"code", code}}); });
  }

  static constexpr std::string_view file = "a newer build's archive";
  std::optional<std::string> saved_home;
  test_support::UpdateService service;
  test_support::ReleaseKey key;
  // Declared last and so destroyed first, while the service and the key still exist.
  main_window_test::CellsFixture f;
};

TEST_F(WindowUpdate, TheMenuCheckReportsEveryOutcome) {
  service.answer(test_support::answer_json(offer(product.version_epoch)));
  f.in_window([&] { check_for_updates(f.cells.dialogs); });
  EXPECT_TRUE(shows(dialog::Info{"Up to date", notes_html(fmt::format("Korvane {} is the latest version.",
                                                                      product.version_display))}))
      << "the same build time is the latest";

  service.answer("{}", 500);
  // The "Up to date" dialog is still open here: a check from the menu replaces it with its own
  // result, where the start-up check would wait.
  f.in_window([&] { check_for_updates(f.cells.dialogs); });
  EXPECT_TRUE(shows(dialog::Info{"Update", notes_html("Update check failed: the update service answered with status 500")}));

  const auto newer = offer(product.version_epoch + 1);
  service.answer(test_support::answer_json(newer));
  f.in_window([&] { check_for_updates(f.cells.dialogs); });
  ASSERT_TRUE(shows(dialog::Update{newer}));
  key_down("Escape");
  EXPECT_EQ(dialog(), std::nullopt) << "Later";
  // An offer that is turned down has not touched the folder; the download starts only with Enter.
  EXPECT_TRUE(fs::is_empty(root / "Downloads"));
}

TEST_F(WindowUpdate, UpdateSavesTheCheckedFileBehindABusyDialog) {
  const auto newer = offer(product.version_epoch + 1);
  service.answer(test_support::answer_json(newer));
  // Held back, so that the Busy dialog can be tried with both keys.
  service.file("/api/download/korvane-linux/2030.01.01-0900/korvane-2030.tar.gz",
               {std::string(file), file.size(), std::chrono::milliseconds(1500)});
  f.in_window([&] { check_for_updates(f.cells.dialogs); });
  ASSERT_TRUE(shows(dialog::Update{newer}));
  key_down("Enter");
  const Dialog busy = dialog::Busy{"Updating to 2030.01.01-0900…", "Downloading and checking the update."};
  // Compared without waiting: Busy has to replace the offer within the key press itself, leaving
  // no moment in which a second Enter could start another download.
  ASSERT_EQ(dialog(), busy);
  key_down("Escape");
  key_down("Enter");
  EXPECT_EQ(dialog(), busy) << "neither key closes it";
  const fs::path saved = root / "Downloads" / "korvane-2030.tar.gz";
  ASSERT_TRUE(shows(dialog::Info{"Update downloaded", notes_html("Saved " + saved.string() + ".")}));
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file);
  // One entry exactly, so no partial or temporary file stays beside the archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "Downloads"), fs::directory_iterator()), 1);

  // A body cut short fails the check: logged, told, nothing written.
  fs::remove(saved);
  // The signed size is that of `file`, 23 bytes, and substr(1) leaves 22, so the download ends in
  // a size mismatch.
  service.file("/api/download/korvane-linux/2030.01.01-0900/korvane-2030.tar.gz",
               {std::string(file.substr(1)), std::nullopt});
  events();
  f.in_window([&] { check_for_updates(f.cells.dialogs); });
  ASSERT_TRUE(shows(dialog::Update{newer}));
  key_down("Enter");
  ASSERT_TRUE(shows(dialog::Info{"Update", notes_html("Update failed: update size mismatch")}));
  EXPECT_TRUE(fs::is_empty(root / "Downloads"));
  const auto logged = events();
  // The log has the same reason as the dialog, but at error level and with a small first letter.
  EXPECT_NE(std::ranges::find(logged, test_support::logged<Names>(spdlog::level::err, "update failed: update size mismatch")),
            logged.end());
}

TEST_F(WindowUpdate, TheStartupCheckWaitsForAnOpenDialogAndOtherwiseKeepsQuiet) {
  service.answer(test_support::answer_json(offer(product.version_epoch + 1)));
  f.in_window([&] { show_info(f.cells.dialogs, "Korvane", "Something the user reads."); });
  f.in_window([&] { startup_update_check(f.cells.dialogs); });
  // Shows only that the question reached the service. The time advanced next gives the answer its
  // chance to disturb the open dialog.
  ASSERT_TRUE(until([&] { return service.requests().size() == 1; }));
  f.h.advance(std::chrono::seconds(3));
  EXPECT_EQ(dialog(), Dialog(dialog::Info{"Korvane", notes_html("Something the user reads.")}));
  key_down("Enter");
  // The notice is expected only after time has moved on again, for which half a second is allowed.
  f.h.advance(std::chrono::milliseconds(500));
  // The start-up check opens a plain Info that points to the menu, not the Update dialog with its
  // download.
  EXPECT_TRUE(shows(dialog::Info{"Update available",
                                 notes_html("Korvane 2030.01.01-0900 is available. Install it from Help › Check for "
                                            "Updates.")}));

  // Nothing newer, or no service: no dialog at all, and the failure in the log.
  key_down("Enter");
  service.answer(test_support::answer_json(offer(product.version_epoch)));
  f.in_window([&] { startup_update_check(f.cells.dialogs); });
  // The count runs over the whole test: the first start-up check made one request, this one makes
  // it two.
  ASSERT_TRUE(until([&] { return service.requests().size() == 2; }));
  ::setenv("KORVANE_SERVER_URL", "http://127.0.0.1:1", 1);
  events();
  f.in_window([&] { startup_update_check(f.cells.dialogs); });
  // A refused connection never reaches the service, so its request count cannot tell when this
  // check is over; the log line does. take() is called anew on each round, until a matching entry
  // turns up.
  ASSERT_TRUE(until([&] {
    for (const auto& e : capture().take())
      if (e.module == Names::module && e.message.starts_with("update check failed: ")) return true;
    return false;
  }));
  f.h.advance(std::chrono::seconds(1));
  // Covers both checks above, the one with nothing newer and the one that failed.
  EXPECT_EQ(dialog(), std::nullopt);
}

}  // namespace
