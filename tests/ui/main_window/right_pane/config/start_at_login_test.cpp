// Start at login without a display: the Engine card, the change through the user's real
// autostart folder (one mounted read-only for the failure) and the 2 s watch of changes made
// outside the window.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "src/role/role.hpp"
#include "src/ui/link/login_item.hpp"
#include "src/ui/main_window/right_pane/config/engine_card.hpp"
#include "src/ui/main_window/right_pane/config/start_at_login.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/eventually.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using namespace std::chrono_literals;
using ui::link::login_item::Status;
namespace fs = std::filesystem;

// Runs the login change and its watch as coroutines on the fixture's executor, then compares the
// `login_status` cell with the desktop entry under the test's configuration root. The first status
// is settled when the cells are built, so the configuration folder has to be set up, or taken
// away, before that. The card itself is tested apart from this, by drawing it from props alone.
struct Names {
  static constexpr const char* module = "Korvane::ui::main_window";
  static constexpr const char* folder = "korvane-login";
};

class StartAtLogin : public test_support::ConfigFolderTest<Names> {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    f.emplace();
  }
  // The reverse of SetUp: the cells go before the folder they were built on.
  void TearDown() override {
    f.reset();
    ConfigFolderTest::TearDown();
  }
  fs::path entry() const { return root / "autostart" / "org.korvane.korvane-engine.desktop"; }
  // Runs the change until it ends.
  void change(bool on) {
    bool done = false;
    // The lambda captures nothing and takes its values as parameters, because parameters live in
    // the coroutine's frame, while captures would be gone with the temporary lambda after this
    // statement. `done` refers to the local above.
    f->h.executor.spawn([](Cells cells, bool on, bool& done) -> vdom::Task<void> {
      auto changing = set_start_at_login(cells.dialogs, cells.remote, on);
      co_await std::move(changing);
      done = true;
    }(f->cells, on, done));
    ASSERT_TRUE(test_support::eventually([&] {
      f->h.settle();
      return done;
    }));
  }
  // Optional so that a test can drop the cells and build them again after changing the folder.
  std::optional<main_window_test::CellsFixture> f;
};

// A file that can't be opened reads as an empty string, so a missing entry fails the search for
// its text.
std::string read(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p).rdbuf();
  return s.str();
}

// The component function takes no arguments, so `render` hands it the props through this pointer,
// which is good only while `render` runs.
EngineCardProps* shown = nullptr;
vdom::Node card_root() { return engine_card(*shown); }
std::string render(EngineCardProps p) {
  shown = &p;
  vdom::TestHarness h(vdom::component(card_root));
  h.settle();
  return h.html();
}

TEST(EngineCard, TheDropDownShowsTheEntrysState) {
  for (const auto& [status, label] : {std::pair{Status::Off, "Off"}, std::pair{Status::On, "On"}}) {
    EngineCardProps p;
    p.status = status;
    const std::string html = render(p);
    EXPECT_NE(html.find(">Engine<"), std::string::npos);
    EXPECT_NE(html.find(">Start at Login<"), std::string::npos);
    // The angle brackets make the label the element's whole text, so "On" inside a longer word
    // doesn't count.
    EXPECT_NE(html.find(std::string(">") + label + "<"), std::string::npos) << html;
  }
}

TEST_F(StartAtLogin, OnWritesTheEntryForTheAgentAndOffRemovesItStoppingNothing) {
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::Off);
  change(true);
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::On);
  // The entry has to start the agent that lies beside the running executable, here the test's own
  // folder.
  const fs::path agent = fs::read_symlink("/proc/self/exe").parent_path() / role::AGENT_NAME;
  EXPECT_NE(read(entry()).find("\nExec=" + ui::link::login_item::exec_value(agent) + "\n"), std::string::npos)
      << read(entry());

  change(false);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::Off);
  EXPECT_FALSE(f->cells.dialogs.dialog.peek()) << "no question, no message";
  EXPECT_TRUE(f->taken().empty()) << "nothing is stopped or started";
}

TEST_F(StartAtLogin, AnEntryMadeOrRemovedOutsideShowsWithinTwoSeconds) {
  f->h.executor.spawn(poll_login_item(f->cells.remote));
  // Written past the cells, so only the watch can bring the new status in.
  ASSERT_TRUE(ui::link::login_item::set(true, "/opt/korvane/korvane"));
  f->h.advance(LOGIN_STATUS_POLL);
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::On);
  fs::remove(entry());
  f->h.advance(LOGIN_STATUS_POLL);
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::Off);
}

TEST_F(StartAtLogin, AReadOnlyAutostartFolderLeavesItOffAndSaysWhy) {
  // The mount needs an existing folder to cover. A read-only mount also stops root, which
  // permission bits would not.
  fs::create_directories(entry().parent_path());
  // Started in a mount namespace of its own where namespaces are allowed (see CMakeLists.txt).
  if (::mount("none", entry().parent_path().c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
    GTEST_SKIP() << "mounting is refused here: " << std::strerror(errno);
  change(true);
  ::umount2(entry().parent_path().c_str(), MNT_DETACH);

  // The checks come after the unmount, since a failed ASSERT returns at once and would leave the
  // folder covered.
  const std::string why = "Could not write " + entry().string() + ": Read-only file system";
  const auto open = f->cells.dialogs.dialog.peek();
  ASSERT_TRUE(open);
  const auto* info = std::get_if<dialog::Info>(&*open);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "Start at Login didn't change");
  EXPECT_NE(info->html.find(why), std::string::npos) << info->html;
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::Off);
  EXPECT_EQ(events(), (std::vector{test_support::logged<Names>(spdlog::level::warn, "login item: " + why)}));
}

TEST_F(StartAtLogin, WithoutAConfigurationFolderThereIsNoCardAndNoWatch) {
  f.reset();
  no_config_folder();
  f.emplace();
  EXPECT_EQ(f->cells.remote.login_status.peek(), Status::Unavailable);
  f->h.executor.spawn(poll_login_item(f->cells.remote));
  f->h.settle();
  // A watch still running would have left a deadline for its next look.
  EXPECT_FALSE(f->h.executor.next_deadline()) << "the watch ended at once";
}

}  // namespace
