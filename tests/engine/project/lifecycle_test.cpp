// A project's whole life on a real configuration folder: saved through the disk writer, listed,
// opened, exported and imported through Base64, saved again under another spelling of its
// name, and a save killed halfway that leaves the stored project whole.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>

#include "api/base64.hpp"
#include "src/engine/project/folder.hpp"
#include "src/engine/project/writer.hpp"
#include "tests/engine/project/fixture.hpp"

extern char** environ;

namespace {

using namespace project_test;
using namespace engine::project;
using engine::trace::Session;
using engine::trace::Trace;

ino_t inode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

// A trace as older files hold it: 512 bins of a 1024-point FFT.
Trace with_bins(const engine::trace::LayerSpectrum& layer) {
  Trace t;
  t.name = "Old fill";
  t.source = "Fill";
  t.position = "Row 5";
  t.fs = 48000;
  t.n = layer.n;
  for (const auto& b : layer.bins) {
    t.h.emplace_back(b.h.real(), b.h.imag());
    t.confidence.push_back(b.c);
  }
  return t;
}

class Saves {
 public:
  Saved fn() {
    return [this](Ticket t, std::optional<std::string> e) {
      std::lock_guard lock(mutex_);
      got_.push_back(t.name + ":" + e.value_or("ok"));
    };
  }
  std::vector<std::string> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> got_;
};

using LifecycleTest = ConfigTest;

TEST_F(LifecycleTest, SaveListOpenExportImportAndSaveAgain) {
  Session session = small_session();
  const auto old_layer = spectrum(1024, 48000, {.delay_ms = 1.5f});
  session.traces.push_back(with_bins(old_layer));
  session.sources.push_back("Fill");

  Saves saves;
  auto writer = Writer::spawn(saves.fn());
  ASSERT_TRUE(writer);
  fs::create_directories(projects);
  const fs::path show = path_of("Show").value();
  writer->write({show, session, Ticket{"Show", 3, 1}});
  writer->flush();
  EXPECT_EQ(saves.got(), std::vector<std::string>{"Show:ok"});
  EXPECT_EQ(list(), std::vector<std::string>{"Show"});

  // Opened by any spelling of its name: the same session, the old trace now on the grid.
  auto opened = Session::try_read(path_of("SHOW").value());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(opened->traces.size(), 3u);
  EXPECT_EQ(opened->traces[0], session.traces[0]);
  EXPECT_EQ(opened->traces[1], session.traces[1]);
  const Trace& converted = opened->traces[2];
  const Trace grid = Trace::from_layers("Old fill", 48000, 0, std::span(&old_layer, 1), {}, 0);
  EXPECT_EQ(converted.n, 0u);
  EXPECT_EQ(converted.h, grid.h);
  EXPECT_EQ(converted.layers, grid.layers);
  EXPECT_EQ(std::tie(converted.name, converted.source, converted.position),
            std::tie("Old fill", "Fill", "Row 5"));
  EXPECT_EQ(opened->sources, session.sources);
  EXPECT_EQ(opened->design, session.design);
  EXPECT_EQ(opened->position, session.position);
  EXPECT_EQ(opened->setup, session.setup);

  // Export and import travel as Base64 of the file's bytes.
  const Bytes file = read_file(show);
  const std::string exported = api::base64_encode(std::span<const std::uint8_t>(file));
  auto imported = api::base64_decode(exported);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(*imported, file);
  auto decoded = Session::try_decode(*imported);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, *opened);

  const ino_t stored = inode(show);
  EXPECT_EQ(import_in(projects, "show", *imported).value(), "Show");  // identical bytes: stored once
  EXPECT_EQ(inode(show), stored);
  Session other = *opened;
  other.position = "Stage";
  writer->write({projects / "other.kvproject", other, std::nullopt});
  writer->flush();
  const Bytes other_bytes = read_file(projects / "other.kvproject");
  fs::remove(projects / "other.kvproject");
  EXPECT_EQ(import_in(projects, "Show", other_bytes).value(), "Show 2");
  EXPECT_EQ(list(), (std::vector<std::string>{"Show", "Show 2"}));

  // Save As "show" replaces the stored "Show" rather than adding a second spelling.
  Session changed = session;
  changed.position = "Balcony";
  writer->write({path_of("show").value(), changed, Ticket{"show", 4, 1}});
  writer->flush();
  EXPECT_EQ(saves.got(), (std::vector<std::string>{"Show:ok", "show:ok"}));
  EXPECT_EQ(list(), (std::vector<std::string>{"Show", "Show 2"}));
  EXPECT_EQ(Session::try_read(show).value().position, "Balcony");
}

// A writer killed in the middle of a file write leaves the stored project as it was; its
// temporary file is not listed, and the next save replaces the project whole.
TEST_F(LifecycleTest, SaveKilledHalfwayLeavesTheProjectWhole) {
  fs::create_directories(projects);
  const fs::path show = projects / "Show.kvproject";
  Session before = small_session();
  {
    auto writer = Writer::spawn([](Ticket, std::optional<std::string>) {});
    ASSERT_TRUE(writer);
    writer->write({show, before, std::nullopt});
    writer->flush();
  }
  const Bytes stored = read_file(show);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string exe = CRASH_HELPER, target = show.native(), mark = "after";
  char* argv[] = {exe.data(), target.data(), mark.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string said;
  char buf[64];
  for (ssize_t got; said.find('\n') == std::string::npos && (got = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(got));
  ::close(out[0]);
  EXPECT_EQ(said, "half written\n");
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(read_file(show), stored);
  EXPECT_EQ(Session::try_read(show).value(), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(projects)) names.push_back(e.path().filename().native());
  ASSERT_EQ(names.size(), 2u);  // the project and the killed write's temporary file
  EXPECT_EQ(list(), std::vector<std::string>{"Show"});

  auto writer = Writer::spawn([](Ticket, std::optional<std::string>) {});
  Session after = before;
  after.position = "after";
  writer->write({show, after, std::nullopt});
  writer->flush();
  EXPECT_EQ(Session::try_read(show).value(), after);
}

}  // namespace
