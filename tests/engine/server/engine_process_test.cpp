// The engine as its users meet it: a real `korvane --engine` on the virtual audio host, and
// clients on its endpoint.
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/base64.hpp"
#include "src/engine/project/folder.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/mtime.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/unused_pid.hpp"

namespace {

using namespace std::chrono_literals;
using test_engine::Client;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log of the engine whose configuration lives in `folder`.
std::string log_in(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().filename().string().starts_with("korvane-engine.")) all += read_all(e.path());
  return all;
}

class EngineProcess : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    engine.emplace(test_engine::start(config.path, {"--engine"}));
  }
  void TearDown() override {
    // A kill fails only for an engine the test has already seen end.
    if (engine && engine->kill()) test_engine::ended(*engine);
  }

  // The engine's log.
  std::string log() const { return log_in(config.path); }

  // A client past its Hello and State.
  Client greeted() {
    auto client = Client::connect();
    EXPECT_TRUE(client);
    EXPECT_TRUE(client->line().value_or("").starts_with("Hello("));
    state = client->line().value_or("");
    EXPECT_TRUE(state.starts_with("State("));
    return std::move(*client);
  }

  // The engine picks its input from its first device list, which may come after a client's
  // State; a Start before that is refused. Waits on `c`, whose State was the last greeted, and
  // keeps the settings record with the input in `settings`.
  void until_input_picked(Client& c) {
    const auto picked = [](const std::optional<engine::settings::EngineSettings>& s) {
      return s && s->device == "Virtual:room";
    };
    auto got = settings_in(state);
    for (std::optional<std::string> l; !picked(got); got = settings_in(*l)) {
      l = c.change();
      ASSERT_TRUE(l) << "no input picked";
    }
    settings = *got;
  }

  // The settings record a State or a Settings change carries; none in other lines.
  static std::optional<engine::settings::EngineSettings> settings_in(const std::string& line) {
    auto parsed = proto::parse<proto::ToUi>(line);
    if (!parsed) return std::nullopt;
    if (const auto* s = std::get_if<proto::to_ui::State>(&*parsed)) return s->state.settings;
    if (const auto* d = std::get_if<proto::to_ui::Delta>(&*parsed))
      if (const auto* changed = std::get_if<proto::delta::Settings>(&d->delta)) return changed->settings;
    return std::nullopt;
  }

  std::string state;
  engine::settings::EngineSettings settings;

  test_support::TempFolder config{"korvane-engine-process"};
  std::optional<test_support::OwnedChild> engine;
};

TEST_F(EngineProcess, GreetsWithHelloThenStateAndAcknowledgesCommandsToTheirIssuerOnly) {
  auto a = Client::connect();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->line(),
            fmt::format("Hello((version:9,exe_mtime:{},pid:{}))", proto::mtime_of(KORVANE), engine->pid()));
  state = a->line().value_or("");
  EXPECT_TRUE(state.starts_with("State((settings:"));
  until_input_picked(*a);
  Client b = greeted();

  ASSERT_TRUE(a->write("Start\n"));
  // Changes of the engine's own start-up may come first.
  const auto run_change = [](Client& c) {
    std::optional<std::string> l;
    do l = c.change();
    while (l && l->find("delta:Run(") == std::string::npos);
    return l.value_or("");
  };
  const auto issuer = run_change(*a), other = run_change(b);
  EXPECT_TRUE(issuer.starts_with("Delta(ack:1,delta:Run((running:true")) << issuer;
  EXPECT_TRUE(other.starts_with("Delta(ack:0,delta:Run((running:true")) << other;

  // One settings record sent twice, then Stop: the first changes the averaging and reaches
  // both; the second changes nothing and answers its issuer alone; the Stop reaches both.
  auto record = settings;
  record.average_secs = settings.average_secs == 2.0f ? 4.0f : 2.0f;
  const auto line = proto::line(proto::Command{proto::command::SetSettings{record}});
  ASSERT_TRUE(line) << line.error();
  const std::string& set = *line;
  ASSERT_TRUE(a->write(set + set + "Stop\n"));
  const auto settings_until_stopped = [](Client& c) {
    std::vector<std::string> seen;
    for (auto l = c.change(); l && l->find("delta:Run((running:false") == std::string::npos; l = c.change())
      if (l->find("delta:Settings(") != std::string::npos) seen.push_back(l->substr(0, l->find(",delta:")));
    return seen;
  };
  EXPECT_EQ(settings_until_stopped(*a), (std::vector<std::string>{"Delta(ack:2", "Delta(ack:3"}));
  EXPECT_EQ(settings_until_stopped(b), (std::vector<std::string>{"Delta(ack:0"}));
}

TEST_F(EngineProcess, AnUnreadableLineOrAVanishedClientEndsOnlyThatConnection) {
  Client a = greeted();
  until_input_picked(a);
  Client b = greeted();
  {
    auto half = Client::connect();
    ASSERT_TRUE(half);
    ASSERT_TRUE(half->write("Sta"));
  }  // gone without a line feed
  ASSERT_TRUE(b.write("Bogus\n"));
  std::optional<std::string> rest;
  do rest = b.line();
  while (rest && rest->starts_with("Frames("));
  EXPECT_EQ(rest, std::nullopt);  // closed without an answer

  ASSERT_TRUE(a.write("ResetMeter\nStart\n"));
  std::optional<std::string> answer;
  do answer = a.change();
  while (answer && !answer->starts_with("Delta(ack:2,"));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->starts_with("Delta(ack:2,delta:Run((running:true")) << *answer;
  EXPECT_TRUE(test_support::eventually([&] { return log().find("UI 2 dropped: ") != std::string::npos; }));
}

TEST_F(EngineProcess, ExportAnswersWithTheProjectFileInBase64) {
  Client a = greeted();
  ASSERT_TRUE(a.write("SaveAs(\"Hall\")\n"));
  ASSERT_TRUE(test_support::eventually([&] {
    const auto path = engine::project::path_of("Hall");
    return path && std::filesystem::exists(*path);
  }));
  const auto file = read_all(*engine::project::path_of("Hall"));
  ASSERT_TRUE(a.write("Export(\"Hall\")\nExport(\"Nowhere\")\n"));
  std::optional<std::string> l;
  do l = a.change();
  while (l && !l->starts_with("Exported("));
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, fmt::format("Exported(name:\"Hall\",data:Ok(\"{}\"))", api::base64_encode(file)));
  do l = a.change();
  while (l && !l->starts_with("Exported("));
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->starts_with("Exported(name:\"Nowhere\",data:Err(")) << *l;

  // A FIFO among the projects is refused unread, not waited on.
  const auto fifo = engine::project::path_of("Pipe");
  ASSERT_TRUE(fifo);
  ASSERT_EQ(::mkfifo(fifo->c_str(), 0600), 0);
  ASSERT_TRUE(a.write("Export(\"Pipe\")\n"));
  do l = a.change();
  while (l && !l->starts_with("Exported("));
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, "Exported(name:\"Pipe\",data:Err(\"Pipe: not a regular file\"))");
}

TEST_F(EngineProcess, StopSignalGivesEveryClientStoppingThenTheEndAndExitZero) {
  Client a = greeted();
  Client b = greeted();
  ASSERT_EQ(::kill(engine->pid(), SIGTERM), 0);
  for (Client* c : {&a, &b}) {
    std::optional<std::string> l;
    do l = c->change();
    while (l && l != "Delta(ack:0,delta:Stopping)");
    EXPECT_EQ(l, "Delta(ack:0,delta:Stopping)");
    EXPECT_EQ(c->change(), std::nullopt);
  }
  const auto end = test_engine::ended(*engine);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 0);
  EXPECT_NE(log().find("engine gone, socket closed"), std::string::npos);
}

TEST_F(EngineProcess, ManyIdleConnectionsLeaveRoomForANewClient) {
  greeted();  // the engine is up
  std::vector<engine::client::Connection> idle;
  for (int i = 0; i < 500; ++i) {
    auto c = engine::client::connect_loopback(engine::client::PORT, 5s);
    ASSERT_TRUE(c) << i << ": " << c.error();
    idle.push_back(std::move(*c));
  }
  auto late = Client::connect();
  ASSERT_TRUE(late);
  // The promise is a second; the margin is for a loaded machine.
  EXPECT_TRUE(late->line(5s).value_or("").starts_with("Hello("));
  EXPECT_TRUE(late->line(5s).value_or("").starts_with("State("));
}

TEST_F(EngineProcess, ASecondEngineOnThePortExitsWithThree) {
  greeted();
  test_support::TempFolder other{"korvane-engine-second"};
  auto second = test_engine::start(other.path, {"--engine"});
  const auto end = test_engine::ended(second);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 3);
  EXPECT_NE(log_in(other.path).find("port 27430 is taken by another engine, exiting"), std::string::npos);
  // It never started an engine: no settings, no projects.
  const auto folder = other.path / "org.korvane.korvane";
  EXPECT_FALSE(std::filesystem::exists(folder / "engine.kvn"));
  EXPECT_FALSE(std::filesystem::exists(folder / "projects"));
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
}

TEST_F(EngineProcess, ShutdownFromAClientEndsWithZero) {
  Client a = greeted();
  ASSERT_TRUE(a.write("Shutdown\n"));
  std::optional<std::string> l;
  do l = a.change();
  while (l && !l->ends_with("delta:Stopping)"));
  EXPECT_EQ(l, "Delta(ack:1,delta:Stopping)");
  EXPECT_EQ(a.change(), std::nullopt);
  const auto end = test_engine::ended(*engine);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 0);
}

// An engine started on a configuration folder the test prepared.
class EngineStart : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
  }

  // Starts the engine on `config` and waits for its greeting; false when none came.
  static bool started(const std::filesystem::path& config, std::optional<test_support::OwnedChild>& engine) {
    engine.emplace(test_engine::start(config, {"--engine"}));
    auto client = Client::connect();
    return client && client->line().value_or("").starts_with("Hello(") &&
           client->line().value_or("").starts_with("State(");
  }
  static void stop(std::optional<test_support::OwnedChild>& engine) {
    if (engine && engine->kill()) test_engine::ended(*engine);
    engine.reset();
  }
};

// A FIFO, a device or a folder where engine.kvn should be neither stalls nor ends the start:
// the engine runs on the defaults and says why.
TEST_F(EngineStart, WhateverStandsInPlaceOfItsSettingsTheEngineStartsOnTheDefaults) {
  struct Case {
    std::string what;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, "Is a directory"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder config{"korvane-engine-start"};
    const auto folder = config.path / "org.korvane.korvane";
    std::filesystem::create_directories(folder);
    c.make(folder / "engine.kvn");
    std::optional<test_support::OwnedChild> engine;
    EXPECT_TRUE(started(config.path, engine)) << c.what;
    // The log's writer runs behind the engine: the line is looked for before the engine is killed.
    EXPECT_TRUE(test_support::eventually([&] {
      return log_in(config.path).find("engine settings unreadable, using defaults: " + c.reason) != std::string::npos;
    })) << c.what;
    stop(engine);
  }
}

// A write killed halfway leaves its temporary file beside its target; the next start removes
// those of processes no longer running, and nothing else.
TEST_F(EngineStart, TemporariesThatInterruptedWritesLeftAreRemoved) {
  test_support::TempFolder config{"korvane-engine-start"};
  const auto folder = config.path / "org.korvane.korvane";
  const auto projects = folder / "projects";
  const auto miccal = folder / "miccal";
  for (const auto& f : {projects, miccal}) std::filesystem::create_directories(f);
  const pid_t gone = test_support::unused_pid();
  ASSERT_GT(gone, 0);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::filesystem::path> stale = {
      folder / ("autosave.kvproject." + dead + ".0.tmp"),
      folder / ("engine.kvn." + dead + ".17.tmp"),
      projects / ("Hall.kvproject." + dead + ".3.tmp"),
      miccal / ("Mic.txt." + dead + ".0.tmp"),
  };
  const std::vector<std::filesystem::path> kept = {
      folder / ("settings.kvn." + alive + ".0.tmp"),  // a running process's write
      folder / "notes.tmp",
      folder / ("settings.kvn." + dead + ".tmp"),
      folder / ("settings.kvn." + dead + ".x.tmp"),
      folder / ("settings.kvn." + dead + ".01.tmp"),
      folder / ("settings.kvn.+" + dead + ".0.tmp"),
      folder / ("settings.kvn." + dead + ".0.tmp.bak"),
      folder / ("settings.kvn." + dead + ".0.TMP"),
      folder / ("." + dead + ".0.tmp"),
      folder / "settings.kvn.0.0.tmp",
      projects / "Recovered" / ("Hall.kvproject." + dead + ".0.tmp"),  // a folder no write goes to
  };
  std::filesystem::create_directories(projects / "Recovered");
  for (const auto& p : stale) std::ofstream(p) << "half";
  for (const auto& p : kept) std::ofstream(p) << "mine";
  const auto named_like = folder / ("Show.kvproject." + dead + ".1.tmp");
  std::filesystem::create_directories(named_like);  // a folder is no temporary file

  std::optional<test_support::OwnedChild> engine;
  ASSERT_TRUE(started(config.path, engine));
  for (const auto& p : stale) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  EXPECT_TRUE(std::filesystem::is_directory(named_like));
  // The log's writer runs behind the engine: the line is looked for before the engine is killed.
  EXPECT_TRUE(test_support::eventually([&] {
    return log_in(config.path).find("removed " + stale[2].string() + ", left by an interrupted write") !=
           std::string::npos;
  }));
  stop(engine);
}

}  // namespace
