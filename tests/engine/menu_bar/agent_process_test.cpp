// The menu-bar agent as the desktop meets it: `Korvane Engine` (this build's hard link) running
// the engine on the virtual audio host in a network namespace of the test's own; without a
// display it is the supervisor alone, under Xvfb its status item registers with the test's
// panel on a private session bus, and its menu shows and steers the engine.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/engine/supervisor/child.hpp"
#include "tests/engine/menu_bar/panel.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/display.hpp"
#include "tests/support/engine_pid.hpp"
#include "tests/support/engine_shutdown.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/x_window.hpp"

namespace {

using namespace std::chrono_literals;
using menu_bar_test::MenuEntry;
using test_engine::Client;
namespace fs = std::filesystem;
using test_support::engine_pid;
using test_support::read_all;

const std::string NO_HOST =
    "  WARN Korvane::engine::menu_bar: menu bar: no status-item host answered on the session bus "
    "(org.kde.StatusNotifierWatcher)\n";

class AgentProcess : public testing::Test {
 protected:
  void SetUp() override {
    // First, while the test is single-threaded; the display and bus then live in it too.
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    ::setenv("KORVANE_AUDIO_HOST", "virtual", 1);
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", config.path.c_str(), 1);
    ::setenv("HOME", config.path.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    if (agent && agent->kill()) test_engine::ended(*agent);
    // The engine is the agent's grandchild: it ends on a shut-down request.
    EXPECT_TRUE(test_support::shut_down_engine(500ms)) << "the engine or its supervisor outlived the test";
  }

  void start_agent() {
    auto child = engine::supervisor::spawn(AGENT, {}, engine::supervisor::Stdio::output_piped);
    ASSERT_TRUE(child) << child.error();
    child->close_pipe();
    agent.emplace(std::move(*child));
  }

  // A graphical session: Xvfb, a session bus and a panel on it.
  void start_session() {
    display.emplace();
    ASSERT_TRUE(display->ok()) << display->error();
    bus.emplace();
    ASSERT_TRUE(bus->ok()) << bus->error();
    panel.emplace();
    ASSERT_EQ(panel->error(), "");
  }

  std::string log() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(config.path))
      if (e.path().filename().string().starts_with("korvane-supervisor.")) all += read_all(e.path());
    return all;
  }
  bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

  std::optional<fs::path> autosave() const {
    for (const auto& e : fs::recursive_directory_iterator(config.path))
      if (e.path().filename() == "autosave.kvproject") return e.path();
    return std::nullopt;
  }

  // The menu's entry labelled `label`, or the state line (the first entry) when empty.
  std::optional<MenuEntry> entry(const std::string& label = "") {
    const auto menu = panel->menu();
    if (menu.empty()) return std::nullopt;
    if (label.empty()) return menu.front();
    for (const MenuEntry& e : menu)
      if (e.label == label) return e;
    return std::nullopt;
  }

  test_support::TempFolder config{"korvane-agent"};
  std::optional<test_support::VirtualDisplay> display;
  std::optional<test_support::SessionBus> bus;
  std::optional<menu_bar_test::Panel> panel;
  std::optional<test_support::OwnedChild> agent;
};

TEST_F(AgentProcess, WithoutADisplayItIsTheSupervisorAloneAndEndsWithTheEngine) {
  start_agent();
  ASSERT_TRUE(engine_pid()) << "no engine answered\n" << log();
  EXPECT_TRUE(test_support::eventually([&] {
    return logged(fmt::format("  INFO Korvane: engine helper launched, parent pid {}, Some({:?})\n",
                              ::getpid(), std::string(AGENT))) &&
           logged("no GUI session: no menu-bar item") && logged("supervisor started, pid ");
  })) << log();

  auto client = Client::connect();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->write("Shutdown\n"));
  const auto end = test_engine::ended(*agent);
  ASSERT_TRUE(end) << "the agent outlived its engine\n" << log();
  EXPECT_EQ(end->code, 0);
  agent.reset();
}

TEST_F(AgentProcess, TheMenuShowsTheEngineAndThePageAndStopsRestartsAndQuits) {
  // A local network besides loopback: the page line lists its address.
  ASSERT_EQ(std::system("ip addr add 10.77.0.5/24 dev lo"), 0);
  start_session();
  start_agent();
  ASSERT_TRUE(panel->registered(30s)) << "the status item never registered\n" << log();
  EXPECT_FALSE(logged(NO_HOST));

  const std::regex running("Engine: running since \\d\\d:\\d\\d");
  ASSERT_TRUE(test_support::eventually([&] {
    const auto state = entry();
    return state && std::regex_match(state->label, running);
  })) << "state line: "
      << (entry() ? entry()->label : "(no menu)");
  const auto menu = panel->menu();
  ASSERT_EQ(menu.size(), 7u);
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_EQ(menu[1].label, "iPad page: http://10.77.0.5:27431");
  EXPECT_FALSE(menu[1].enabled);
  EXPECT_TRUE(menu[2].separator);
  EXPECT_EQ(menu[3].label, "Open Korvane");
  EXPECT_EQ(menu[4].label, "Stop Measurement");
  EXPECT_FALSE(menu[4].visible) << "Stop Measurement shows before any measurement";
  EXPECT_EQ(menu[5].label, "Restart Engine");
  EXPECT_EQ(menu[6].label, "Quit Korvane Engine");
  for (std::size_t i : {3u, 5u, 6u}) EXPECT_TRUE(menu[i].enabled && menu[i].visible) << menu[i].label;

  // A client starts a measurement: the state line says so and the stop item shows.
  auto client = Client::connect();
  ASSERT_TRUE(client);
  std::optional<std::string> line;
  do line = client->change();
  while (line && line->find("device:\"Virtual:room\"") == std::string::npos);
  ASSERT_TRUE(line) << "the engine picked no input";
  ASSERT_TRUE(client->write("Start\n"));
  EXPECT_TRUE(test_support::eventually([&] {
    const auto state = entry();
    const auto stop = entry("Stop Measurement");
    return state && state->label.ends_with(" · measuring") && stop && stop->visible;
  })) << "state line: "
      << (entry() ? entry()->label : "(no menu)");

  ASSERT_TRUE(panel->click("Stop Measurement"));
  EXPECT_TRUE(test_support::eventually([&] {
    const auto state = entry();
    const auto stop = entry("Stop Measurement");
    return state && std::regex_match(state->label, running) && stop && !stop->visible;
  })) << "state line: "
      << (entry() ? entry()->label : "(no menu)");

  // Restart, confirmed: another engine answers.
  const auto first = engine_pid();
  ASSERT_TRUE(first);
  ASSERT_TRUE(panel->click("Restart Engine"));
  ASSERT_TRUE(test_support::press_key_in("Korvane Engine", "Return", 20s, test_support::AfterKey::window_goes)) << "no confirmation showed";
  EXPECT_TRUE(test_support::eventually([&] {
    const auto now = engine_pid(1s);
    return now && *now != *first;
  })) << log();
  EXPECT_TRUE(logged("menu bar: Restart Engine"));

  // Quit, first cancelled: nothing happens; then confirmed: the engine and the agent end.
  ASSERT_TRUE(panel->click("Quit Korvane Engine"));
  ASSERT_TRUE(test_support::press_key_in("Korvane Engine", "Escape", 20s, test_support::AfterKey::window_goes));
  ASSERT_TRUE(panel->click("Quit Korvane Engine"));
  ASSERT_TRUE(test_support::press_key_in("Korvane Engine", "Return", 20s, test_support::AfterKey::window_goes));
  const auto end = test_engine::ended(*agent);
  ASSERT_TRUE(end) << "the agent outlived its quit\n" << log();
  EXPECT_EQ(end->code, 0);
  agent.reset();
  EXPECT_FALSE(engine_pid(300ms)) << "the engine outlived the agent's quit";
  // The cancelled quit left no trace.
  const std::string all = log();
  const auto quit = all.find("menu bar: Quit");
  ASSERT_NE(quit, std::string::npos);
  EXPECT_EQ(all.find("menu bar: Quit", quit + 1), std::string::npos);
}

TEST_F(AgentProcess, WithASessionButNoStatusItemHostItSaysSoOnceAndSupervises) {
  display.emplace();
  ASSERT_TRUE(display->ok()) << display->error();
  bus.emplace();
  ASSERT_TRUE(bus->ok()) << bus->error();
  start_agent();
  ASSERT_TRUE(engine_pid()) << "no engine answered\n" << log();
  ASSERT_TRUE(test_support::eventually([&] { return logged(NO_HOST); })) << log();
  // A host that never comes is reported once, not again as the indicator goes on looking.
  std::this_thread::sleep_for(3s);
  const std::string all = log();
  EXPECT_EQ(all.find(NO_HOST, all.find(NO_HOST) + 1), std::string::npos) << all;
  EXPECT_FALSE(logged("no GUI session"));
}

// Log-out ends the session's processes with SIGTERM, or SIGHUP when its terminal goes.
class SessionEnd : public AgentProcess, public testing::WithParamInterface<int> {};

TEST_P(SessionEnd, ShutsTheEngineDownBeforeTheAgentGoes) {
  start_session();
  start_agent();
  ASSERT_TRUE(panel->registered(30s)) << "the status item never registered\n" << log();
  ASSERT_TRUE(engine_pid());
  // Only the shut-down may write the autosave from here on.
  if (const auto early = autosave()) fs::remove(*early);
  // A confirmation left open does not hold the agent back.
  ASSERT_TRUE(panel->click("Restart Engine"));
  ASSERT_TRUE(test_support::window_shown("Korvane Engine", 20s)) << "no confirmation showed";

  ASSERT_EQ(::kill(agent->pid(), GetParam()), 0);
  const auto end = test_engine::ended(*agent);
  ASSERT_TRUE(end) << "the agent outlived the signal\n" << log();
  EXPECT_EQ(end->code, 0);
  agent.reset();
  EXPECT_TRUE(autosave()) << "the engine was not shut down: no autosave";
  EXPECT_FALSE(engine_pid(300ms)) << "the engine outlived the agent";
  EXPECT_TRUE(logged("menu bar: the system quits the helper"));
}

INSTANTIATE_TEST_SUITE_P(AgentProcess, SessionEnd, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

}  // namespace
