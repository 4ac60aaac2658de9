// What the command line asks before anything starts: the usage, the version, or an error for an
// option no role reads. Run as a user would, with a display and a session bus where the window
// could open, in a network namespace of the test's own so that the engine's port is its alone.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/engine/client/shut_down.hpp"
#include "tests/logging/run.hpp"
#include "tests/support/display.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far longer than printing takes; a window that opened instead is still running then.
constexpr auto ENDS_WITHIN = 10s;

class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    // First, while the test is single-threaded.
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    ::unsetenv("WAYLAND_DISPLAY");
    display.emplace();
    ASSERT_TRUE(display->ok()) << display->error();
    bus.emplace();
    ASSERT_TRUE(bus->ok()) << bus->error();
  }
  void TearDown() override {
    // An engine that a wrongly opened window started is this test's to end.
    if (!engine_port_closed()) engine::client::shut_down_blocking();
  }

  // `exe` with `args` in a fresh configuration folder, everything the window would need at hand.
  testing_run::Ran run(const std::string& exe, std::vector<std::string> args) {
    args.insert(args.begin(), fs::path(exe).filename().string());
    const std::vector<std::string> env = {
        "HOME=" + home.path.string(),
        "XDG_CONFIG_HOME=" + home.path.string(),
        "XDG_RUNTIME_DIR=" + home.path.string(),
        fmt::format("DISPLAY={}", std::getenv("DISPLAY")),
        fmt::format("DBUS_SESSION_BUS_ADDRESS={}", std::getenv("DBUS_SESSION_BUS_ADDRESS")),
        "KORVANE_AUDIO_HOST=virtual",
        "WEBKIT_DISABLE_COMPOSITING_MODE=1",
        "NO_AT_BRIDGE=1",
        "GTK_A11Y=none",
    };
    return testing_run::run(exe, std::move(args), env, scratch.path, ENDS_WITHIN);
  }

  // What the run left in the configuration folder; nothing when it started nothing.
  std::vector<std::string> written() const { return testing_run::names_in(home.path); }

  static bool engine_port_closed() { return !engine::client::connect_loopback(engine::client::PORT, 200ms); }

  test_support::TempFolder home{"korvane-command-line"};
  test_support::TempFolder scratch{"korvane-command-line-out"};
  std::optional<test_support::VirtualDisplay> display;
  std::optional<test_support::SessionBus> bus;
};

TEST_F(CommandLine, HelpAndVersionPrintAndEndWithoutStartingAnything) {
  const std::string version = fmt::format("{} {}\n", api::client::product.name, api::client::product.version_display);
  struct Case {
    std::vector<std::string> args;
    std::string starts;  // what standard output starts with
  };
  const Case cases[] = {
      {{"--help"}, "Usage: korvane"},
      {{"-h"}, "Usage: korvane"},
      {{"--version"}, version},
      {{"-V"}, version},
      {{"project.kvproject", "--help"}, "Usage: korvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto ran = run(KORVANE, c.args);
    ASSERT_FALSE(ran.timed_out) << "still running after " << ENDS_WITHIN.count() << " s: the window opened";
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_TRUE(ran.out.starts_with(c.starts)) << ran.out;
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(written(), std::vector<std::string>{}) << "logs or settings were written";
    EXPECT_TRUE(engine_port_closed()) << "an engine was started";
  }
  const auto help = run(KORVANE, {"--help"}).out;
  for (const char* option : {"--engine", "--supervise", "--web", "--child", "--help", "--version", "Korvane Engine"})
    EXPECT_NE(help.find(option), std::string::npos) << option << " is not in the usage:\n" << help;
  EXPECT_EQ(run(KORVANE, {"--version"}).out, version);
}

TEST_F(CommandLine, AnOptionNoRoleReadsIsRefusedWithTheUsage) {
  for (const std::string option : {"--bogus", "-x", "--engine=1", "--Engine", "--eng", "-"}) {
    SCOPED_TRACE(option);
    const auto ran = run(KORVANE, {option});
    ASSERT_FALSE(ran.timed_out) << "still running after " << ENDS_WITHIN.count() << " s: the window opened";
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with(fmt::format("korvane: unknown option \"{}\"\nUsage: korvane", option))) << ran.err;
    EXPECT_EQ(written(), std::vector<std::string>{}) << "logs or settings were written";
    EXPECT_TRUE(engine_port_closed()) << "an engine was started";
  }
}

TEST_F(CommandLine, TheFirstRunToolTakesNoArgumentsAndWritesNothingWithAny) {
  for (const std::string argument : {"--help", "-h", "x"}) {
    SCOPED_TRACE(argument);
    const auto ran = run(FIRST_RUN, {argument});
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with("Usage: korvane-first-run\n")) << ran.err;
    EXPECT_EQ(written(), std::vector<std::string>{}) << "the configuration folder was written";
  }
  // Without arguments it does its work.
  const auto ran = run(FIRST_RUN, {});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_TRUE(fs::exists(home.path / "org.korvane.korvane" / "engine.kvn"));
}

}  // namespace
