// Commands through the real request queue and broadcast of an in-process engine: refusals
// with their notices to the issuer alone, commands that change nothing, settings echoes,
// project operations and imports.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "api/base64.hpp"
#include "src/engine/owner/spawn.hpp"
#include "src/engine/trace/project_file.hpp"
#include "tests/engine/owner/fixture.hpp"
#include "tests/support/demo_project.hpp"
#include "tests/support/eventually.hpp"

namespace engine::owner {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::send;
namespace d = proto::delta;
namespace c = proto::command;
namespace fs = std::filesystem;

// The project files stored in the projects folder.
int stored_in(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

class Commands : public testing::OwnerTest {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    host.emplace(test_host::quiet());
  }
  void TearDown() override {
    if (engine) {
      send(engine->requests, c::Shutdown{}, std::nullopt);
      engine.reset();
    }
    host.reset();
    ConfigFolderTest::TearDown();
  }
  // Starts the engine and waits until it has picked the room.
  Client& start() {
    engine.emplace(spawn());
    client.emplace(engine->requests);
    if (client->state.settings.device.empty()) {
      EXPECT_TRUE(client->wait<d::Settings>([](const d::Settings& s) { return !s.settings.device.empty(); }));
    }
    return *client;
  }
  // The notice the command gets, for its issuer.
  std::optional<std::string> notice_of(proto::Command cmd, Target t) {
    send(engine->requests, std::move(cmd), t);
    auto n = client->wait<d::Notice>();
    if (!n) return std::nullopt;
    EXPECT_EQ(n->first, t) << n->second.text;
    return n->second.text;
  }

  int stored() { return stored_in(dir / "projects"); }

  std::optional<test_host::Installed> host;
  std::optional<Engine> engine;
  std::optional<Client> client;
};

TEST_F(Commands, RefusalsAnswerTheIssuerWithTheirNotices) {
  start();
  const std::pair<proto::Command, std::string> cases[] = {
      {c::Store{"Main", ""}, "Nothing captured, press Enter again"},
      {c::Save{}, "Give the project a name first (Save As)"},
      {c::RemoveMicCal{".hidden"}, "\".hidden\" is not in the calibration library"},
      {c::RemoveMicCal{"a/b"}, "\"a/b\" is not in the calibration library"},
      {c::RemoveMicCal{"absent"}, "\"absent\" not removed: No such file or directory"},
      {c::Delete{"Nope"}, "\"Nope\" not deleted: No such file or directory"},
      {c::Rename{"Nope", "Other"}, "\"Nope\" not renamed: No such file or directory"},
      {c::SaveAs{"a/b"},
       "A project name is up to 64 characters, without / \\ : * ? \" < > | or a dot at either end"},
      {c::AddMicCal{"cal", "nothing here", false}, "Not a calibration file: no frequency / dB pairs found"},
  };
  std::uint32_t line = 10;
  for (const auto& [cmd, text] : cases) EXPECT_EQ(notice_of(cmd, Target{7, ++line}), text);

  send(engine->requests, c::SaveAs{"Hall"}, Target{7, 30});
  ASSERT_TRUE(client->wait<d::File>([](const d::File& f) { return f.file.name == "Hall"; }));
  EXPECT_EQ(notice_of(c::Delete{"HALL"}, Target{7, 31}), "The open project can't be deleted");
  send(engine->requests, c::New{}, Target{7, 32});
  auto loaded = client->wait<d::Loaded>();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->first);  // every client
  EXPECT_EQ(loaded->second.file, proto::ProjectFile{});
  EXPECT_EQ(notice_of(c::SaveAs{" hall "}, Target{7, 33}), "There is a project \"hall\" already");

  // A failed open or save reaches every client; the issuer's copy carries its line.
  send(engine->requests, c::Open{"Missing"}, Target{7, 34});
  auto failed = client->wait<d::Notice>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->first, (Target{7, 34}));
  EXPECT_EQ(failed->second.text, "The project could not be opened: No such file or directory");

  fs::remove_all(dir / "projects");
  test_support::write_file(dir / "projects", "");  // no folder to save into
  send(engine->requests, c::SaveAs{"Gig"}, Target{7, 35});
  auto unsaved = client->wait<d::Notice>();
  ASSERT_TRUE(unsaved);
  EXPECT_EQ(unsaved->first, (Target{7, 35}));
  EXPECT_TRUE(unsaved->second.text.starts_with("Save failed: ")) << unsaved->second.text;
}

// A name too long to be any project's is refused on its bytes before it is compared with the open
// project's, and its notice names it cut as names are shown, not the whole text back.
TEST_F(Commands, DeletingAnOverLongNameIsRefusedOnItsLength) {
  start();
  send(engine->requests, c::SaveAs{"Hall"}, Target{7, 1});
  ASSERT_TRUE(client->wait<d::File>([](const d::File& f) { return f.file.name == "Hall"; }));
  const std::string general =
      "A project name is up to 64 characters, without / \\ : * ? \" < > | or a dot at either end";
  const std::string refused = "\"" + std::string(120, 'x') + "\" not deleted: " + general;
  const auto notice = notice_of(c::Delete{std::string(60u << 20, 'x')}, Target{7, 2});
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->size(), refused.size());
  EXPECT_TRUE(*notice == refused) << notice->substr(0, 200);
  // White space around the open project's name is no length: it is still the open project.
  EXPECT_EQ(notice_of(c::Delete{std::string(1u << 20, ' ') + "hall\t"}, Target{7, 3}),
            "The open project can't be deleted");
}

TEST_F(Commands, CommandsThatChangeNothingAreNotAnswered) {
  start();
  client->drain(100ms);
  const proto::Command cases[] = {c::FindDelay{},  c::CancelFind{}, c::AcceptFind{}, c::ClearAccumulated{},
                                  c::ResetMeter{}, c::Discard{},    c::Export{"x"},  c::Snap{}};
  std::uint32_t line = 0;
  for (const auto& cmd : cases) send(engine->requests, cmd, Target{3, ++line});
  send(engine->requests, c::Stop{}, Target{3, 99});
  for (const auto& seen : client->drain(300ms)) {
    ASSERT_TRUE(seen.target);
    EXPECT_EQ(seen.target->line, 99u) << "line " << seen.target->line;
  }
}

TEST_F(Commands, EverySetSettingsGetsExactlyOneSettingsDelta) {
  start();
  client->drain(100ms);
  send(engine->requests, c::SetDelay{12.5f}, Target{4, 1});
  auto kept = client->wait<d::Settings>();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->second.settings.delay_ms, 12.5f);
  auto mine = kept->second.settings;

  // Only the delay differs: the engine keeps its own and echoes the unchanged record.
  auto only_delay = mine;
  only_delay.delay_ms = 100;
  only_delay.device.clear();  // an empty device never clears the engine's
  send(engine->requests, c::SetSettings{only_delay}, Target{4, 2});
  auto echo = client->drain(300ms);
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].target, (Target{4, 2}));
  EXPECT_TRUE(echo[0].target_alone) << "an unchanged record goes to its issuer alone";
  EXPECT_EQ(std::get<d::Settings>(echo[0].delta).settings, mine);

  // A calibration outside the library is refused; a change of cycles marks the project unsaved.
  auto changed = mine;
  changed.mic_cal_path = "/elsewhere/cal.txt";
  changed.cycles = 8;
  const std::size_t before = client->seen.size();
  send(engine->requests, c::SetSettings{changed}, Target{4, 3});
  // The new cycles re-window the stored traces first, which a busy machine makes slow: the
  // answer's last change is awaited, then anything further it might bring.
  ASSERT_TRUE(client->wait<d::File>([](const d::File& f) { return f.file.dirty; }));
  client->drain(300ms);
  std::vector<testing::Seen> out;
  for (std::size_t i = before; i < client->seen.size(); ++i)
    if (client->seen[i].target) out.push_back(client->seen[i]);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<d::Settings>(out[0].delta).settings.mic_cal_path, "");
  EXPECT_EQ(std::get<d::Settings>(out[0].delta).settings.cycles, 8.0f);
  EXPECT_TRUE(std::get<d::File>(out[1].delta).file.dirty);
  for (const auto& o : out) {
    EXPECT_EQ(o.target, (Target{4, 3}));
    EXPECT_FALSE(o.target_alone) << "a change reaches every client";
  }
}

TEST_F(Commands, DelaysWithoutAMeasurementAreClampedIntoTheSettings) {
  start();
  const std::pair<float, float> cases[] = {{1000, 500}, {std::nanf(""), 0}, {-4, 0}, {7.5f, 7.5f}};
  std::uint32_t line = 0;
  for (auto [ms, kept] : cases) {
    send(engine->requests, c::SetDelay{ms}, Target{9, ++line});
    if (line == 3) continue;  // already 0: nothing changed, nothing sent
    auto s = client->wait<d::Settings>();
    ASSERT_TRUE(s) << ms;
    EXPECT_EQ(s->second.settings.delay_ms, kept) << ms;
  }
}

TEST_F(Commands, ANewWindowLengthReWindowsEveryStoredTrace) {
  start();
  auto bytes = trace::encode_project(demo::small_session());
  ASSERT_TRUE(bytes);
  send(engine->requests, c::Import{"Show", api::base64_encode(*bytes)}, Target{10, 1});
  auto loaded = client->wait<d::Loaded>();
  ASSERT_TRUE(loaded);
  auto s = client->state.settings;
  if (auto latest = client->wait<d::Settings>({}, 200ms)) s = latest->second.settings;
  EXPECT_EQ(s.cycles, 8.0f);  // the project's own
  s.cycles = 16;
  send(engine->requests, c::SetSettings{s}, Target{10, 2});
  auto traces = client->wait<d::Traces>();
  ASSERT_TRUE(traces);
  EXPECT_FALSE(traces->first);
  ASSERT_EQ(traces->second.traces.size(), 2u);
  const auto& measured = traces->second.traces[1];
  EXPECT_NE(measured.h, loaded->second.project.traces[1].h);  // the 16-cycle view, not the 8-cycle one
}

TEST_F(Commands, StartWithoutAnInputIsARunStatus) {
  (*host)->remove_device("room");
  (*host)->remove_device("mic");
  engine.emplace(spawn());
  client.emplace(engine->requests);
  if (client->state.inputs.empty()) {
    ASSERT_TRUE(client->wait<d::Devices>());
  }
  send(engine->requests, c::Start{}, Target{5, 1});
  auto r = client->wait<d::Run>();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (Target{5, 1}));
  EXPECT_EQ(r->second.run.status, "Pick an input device first");
  EXPECT_TRUE(r->second.run.warning);
  EXPECT_FALSE(r->second.run.running);
}

TEST_F(Commands, AnImportThatFailsItsChecksStoresNothing) {
  start();
  auto bad = demo::small_session();
  bad.traces[1].fs = 0;
  auto bytes = trace::encode_project(bad);
  ASSERT_TRUE(bytes);
  send(engine->requests, c::Import{"Bad", api::base64_encode(*bytes)}, Target{6, 1});
  auto n = client->wait<d::Notice>();
  ASSERT_TRUE(n);
  EXPECT_EQ(n->first, (Target{6, 1}));
  EXPECT_TRUE(n->second.text.starts_with("The project could not be opened: \"Bad\" not imported: "))
      << n->second.text;
  EXPECT_EQ(stored(), 0);

  send(engine->requests, c::Import{"Text", "not base64!"}, Target{6, 2});
  ASSERT_TRUE(client->wait<d::Notice>());
  EXPECT_EQ(stored(), 0);

  auto good = trace::encode_project(demo::small_session());
  ASSERT_TRUE(good);
  send(engine->requests, c::Import{"Good", api::base64_encode(*good)}, Target{6, 3});
  auto loaded = client->wait<d::Loaded>();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->second.file, (proto::ProjectFile{"Good", false}));
  EXPECT_EQ(loaded->second.project.traces.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir / "projects" / "Good.kvproject"));
  auto listed = client->wait<d::Projects>();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->second.names, std::vector<std::string>{"Good"});
}

// The echo of an edit carries the name as the project holds it, not as it arrived.
TEST_F(Commands, AnEditIsEchoedAsApplied) {
  start();
  send(engine->requests, c::Edit{proto::edits::AddSource{std::string(1 << 20, 'n')}}, Target{9, 1});
  const auto echoed = client->wait<d::Edit>();
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->first, (Target{9, 1}));
  EXPECT_TRUE(echoed->second.edit == proto::Edit{proto::edits::AddSource{std::string(120, 'n')}});
}

// A client that reads nothing holds only so many bytes of changes: past them it lags and
// would be sent the State again.
TEST_F(Commands, ChangesKeptForAClientThatDoesNotReadAreBoundedInBytes) {
  start();
  send(engine->requests, c::Edit{proto::edits::AddSource{"Main"}}, Target{9, 1});
  ASSERT_TRUE(client->wait<d::Edit>());
  auto [reply, answer] = channel::oneshot<std::pair<proto::State, Changes::Receiver>>();
  engine->requests.send(req::Subscribe{std::move(reply)});
  auto subscribed = answer.recv_until(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(subscribed);
  auto& silent = subscribed->second;

  // The largest strip the records allow is some 300 KB as a line: 40 of them pass the bound,
  // though they are far fewer changes than the broadcast holds.
  design::Source strip = design::Source::make("Main");
  design::Zone zone;
  zone.position = std::string(120, 'p');
  zone.bands.assign(64, {1000.0f, 1.5f, 0.7f, true, eqfit::BandKind::Peak});
  strip.zones.assign(64, zone);
  strip.bands.assign(64, {1000.0f, 1.5f, 0.7f, true, eqfit::BandKind::Peak});
  constexpr int EDITS = 40;
  for (int i = 0; i < EDITS; ++i) {
    strip.gain_db = static_cast<float>(i % 2);  // each edit changes the strip
    send(engine->requests, c::Edit{proto::edits::Source{strip}}, Target{9, std::uint32_t(i + 2)});
  }
  for (int i = 0; i < EDITS; ++i) ASSERT_TRUE(client->wait<d::Edit>()) << i;
  const auto first = silent.try_recv();
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<channel::Lagged>(*first));
  EXPECT_LT(std::get<channel::Lagged>(*first).missed, std::uint64_t(EDITS));
}

TEST_F(Commands, AnAutosaveThatCouldNotBeSetAsideIsNeverWrittenOver) {
  test_support::write_file(dir / "autosave.kvproject", "not a project");
  std::filesystem::create_directories(dir / "projects");
  test_support::write_file(dir / "projects" / "Recovered", "a file where the folder should be");
  start();
  send(engine->requests, c::Edit{proto::edits::AddSource{"Main"}}, Target{8, 1});
  ASSERT_TRUE(client->wait<d::Edit>());
  send(engine->requests, c::Shutdown{}, Target{8, 2});
  ASSERT_TRUE(client->wait<d::Stopping>());
  engine.reset();
  std::ifstream in(dir / "autosave.kvproject");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "not a project");
}

}  // namespace
}  // namespace engine::owner
