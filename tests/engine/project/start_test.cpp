// Start-up recovery: the first start's migration of remembered projects and older files,
// the autosave (readable or set aside under a dated name), and the older session file.
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "src/engine/project/start.hpp"
#include "src/engine/trace/project_file.hpp"
#include "tests/engine/project/fixture.hpp"

namespace {

using namespace project_test;
using namespace engine::project;
using engine::trace::Session;
using engine::trace::Trace;

Bytes encode(const Session& s) { return engine::trace::encode_project(s).value(); }

// The position is a marker that describe() prints, so an expected result can show that the
// autosave's own content came back. An empty name gives the unnamed autosave, which a first start
// treats differently from a named one.
Session autosave_named(std::string name) {
  Session s;
  s.position = "from the autosave";
  s.name = std::move(name);
  return s;
}

// Only the number of traces matters to the scenarios: describe() prints it, and zero gives the
// session file that is left where it is.
Session with_traces(int n) {
  Session s;
  for (int i = 0; i < n; ++i) s.traces.push_back(Trace::make("T" + std::to_string(i), 48000, 0, ramp(), 0));
  return s;
}

// An autosave whose text would build far more than its size: four mebibytes of empty names.
Bytes hostile() {
  // Each three-byte item stands for one empty string, so the text holds about 1.4 million of them,
  // each of which would become a string object when decoded. The syntax is well formed, which sets
  // this case apart from the "garbage" one.
  std::string text = "(sources:[";
  while (text.size() < (std::size_t{4} << 20)) text += "\"\",";
  return bytes_of(text + "])");
}

// The file contents the scenarios use, by tag.
const std::map<std::string, Bytes>& contents() {
  // Built once, on first use, since encoding and the four-mebibyte text are needed by many
  // lookups. The values must differ from each other: tag_of() looks a tag up by content and would
  // return the first match in key order.
  static const std::map<std::string, Bytes> all = [] {
    Session show, gig;
    show.position = "show";
    gig.position = "gig";
    return std::map<std::string, Bytes>{
        {"show", encode(show)},
        {"gig", encode(gig)},
        {"garbage", bytes_of("not a project")},
        {"hostile", hostile()},
        {"auto", encode(autosave_named(""))},
        {"auto-rehearsal", encode(autosave_named("Rehearsal"))},
        {"legacy", encode(with_traces(3))},
        {"legacy-empty", encode(with_traces(0))},
        {"x", bytes_of("x")},
    };
  }();
  return all;
}

// Compares whole contents, so a file that was altered on its way shows up as "?" and fails the
// comparison with the expected entries.
std::string tag_of(const Bytes& b) {
  for (const auto& [tag, bytes] : contents())
    if (bytes == b) return tag;
  return "?";
}

std::string describe(const Start& start) {
  // One overload for each kind of result. std::visit needs all of them, so a new alternative in
  // Start has to be given a text here before the tests compile.
  struct {
    std::string operator()(const start::Autosave& a) const {
      return "Autosave " + a.session.position + " name=" + a.session.name +
             " dirty=" + (a.session.dirty ? "1" : "0");
    }
    std::string operator()(const start::Project& p) const { return "Project " + p.name; }
    std::string operator()(const start::Legacy& l) const {
      return "Legacy traces=" + std::to_string(l.session.traces.size());
    }
    std::string operator()(const start::Empty&) const { return "Empty"; }
  } visit;
  return std::visit(visit, start);
}

// One row of the table below: the files and preferences before a start, then what must be seen
// after it. Rows are filled by position, so the order of the members matters.
struct Scenario {
  std::string what;
  // Files by path: "~/..." below the temporary root, else in the configuration folder.
  std::vector<std::pair<std::string, std::string>> files;
  // Left out of the preferences when empty. Like the recent projects, it is written in the form
  // resolve() takes.
  std::optional<std::string> last_project;
  std::vector<std::string> recent_projects;
  // The result in the wording of describe(), for example "Project Show".
  std::string start;
  // Every entry of the configuration folder afterwards, a file with its content's tag.
  std::vector<std::string> after;
  std::vector<std::string> logs;  // "~" the root, "@" the configuration folder
  int loads;                      // how often the preferences were loaded
};

class StartTest : public ConfigTest {
 protected:
  // The dated names are expected to read 21.05, so the time zone is fixed to UTC; otherwise they
  // would follow the machine's zone. tzset() makes the C library take up the changed variable.
  void SetUp() override {
    ConfigTest::SetUp();
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }

  // Both characters of "~/" are dropped: a remaining leading slash would make the right-hand path
  // absolute, and the / operator would then discard root. So "~/a/Show.kvproject" becomes
  // a/Show.kvproject below root.
  fs::path resolve(const std::string& p) const { return p.starts_with("~/") ? root / p.substr(2) : dir / p; }

  // Replaces each "~" and then each "@" by its path. The search starts from the beginning after
  // every replacement, so a path that contained its own mark would keep the loop running forever,
  // and an "@" in root would be replaced in the second pass.
  std::string expand(std::string text) const {
    for (auto [mark, path] : {std::pair{'~', root.native()}, std::pair{'@', dir.native()}})
      for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 1, path);
    return text;
  }

  // Lists the configuration folder at every depth. Folders end in "/" and files carry their tag,
  // so one comparison catches missing, extra, renamed and altered entries alike.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string rel = fs::relative(e.path(), dir).native();
      out.push_back(e.is_directory() ? rel + "/" : rel + " " + tag_of(read_file(e.path())));
    }
    // Directory iteration has no fixed order. The expected lists must therefore be in byte order:
    // "Show 2.kvproject" comes before "Show.kvproject" because a space sorts before a dot, and
    // "Autosave" before "autosave".
    std::sort(out.begin(), out.end());
    return out;
  }

  // Turns the recorded events into lines of the form "level module: message", the form the
  // expected logs are written in.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const LogEvent& e : events())
      out.push_back(std::string(spdlog::level::to_string_view(e.level).data()) + " " + e.module + ": " +
                    e.message);
    return out;
  }

  // 21:05:30 on 2026-03-07.
  static std::chrono::system_clock::time_point at_2105() {
    using namespace std::chrono;
    // sys_days counts in UTC, which matches the zone set in SetUp(). The 30 seconds do not appear
    // in the expected names, which stop at the minute.
    return sys_days(year(2026) / 3 / 7) + hours(21) + minutes(5) + seconds(30);
  }
};

// Runs every row through the same steps. A row without anything under projects/ is a first start
// and expects the preferences to be loaded once; a row that puts a file or the bare folder there
// is a later start and expects no load.
TEST_F(StartTest, Scenarios) {
  const std::string copied = "info Korvane::engine::project: project copied into the projects folder";
  // In the row about same file names, a/Show is copied as Show, and b/Show, with other contents,
  // becomes "Show 2". The path through a/../a is a different path with equal contents, so it is
  // logged under the existing name Show, as is c/show despite its lower case. The exact repeat of
  // a/Show and the missing file leave no log line, which makes four lines for six paths. Decoder
  // messages are taken from the decoder itself, so a change in their wording does not break the
  // rows.
  const Scenario scenarios[] = {
      {"first start: remembered projects are copied, the last one opens",
       {{"~/a/Show.kvproject", "show"}, {"~/b/Gig.kvproject", "gig"}},
       "~/a/Show.kvproject",
       {"~/a/Show.kvproject", "~/b/Gig.kvproject"},
       "Project Show",
       {"projects/", "projects/Gig.kvproject gig", "projects/Recovered/", "projects/Show.kvproject show"},
       {copied + " from=~/a/Show.kvproject name=Show", copied + " from=~/b/Gig.kvproject name=Gig"},
       1},
      {"first start: an unnamed autosave takes the last project's name, unsaved",
       {{"~/a/Show.kvproject", "show"}, {"autosave.kvproject", "auto"}},
       "~/a/Show.kvproject",
       {},
       "Autosave from the autosave name=Show dirty=1",
       {"autosave.kvproject auto", "projects/", "projects/Recovered/", "projects/Show.kvproject show"},
       {copied + " from=~/a/Show.kvproject name=Show"},
       1},
      {"first start: a named autosave opens as it is",
       {{"~/a/Show.kvproject", "show"}, {"autosave.kvproject", "auto-rehearsal"}},
       "~/a/Show.kvproject",
       {},
       "Autosave from the autosave name=Rehearsal dirty=0",
       {"autosave.kvproject auto-rehearsal", "projects/", "projects/Recovered/",
        "projects/Show.kvproject show"},
       {copied + " from=~/a/Show.kvproject name=Show"},
       1},
      {"first start without a last project: an unnamed autosave is marked unsaved",
       {{"autosave.kvproject", "auto"}},
       std::nullopt,
       {},
       "Autosave from the autosave name= dirty=1",
       {"autosave.kvproject auto", "projects/", "projects/Recovered/"},
       {},
       1},
      {"later start: nothing is copied and the autosave opens unchanged",
       {{"~/a/Show.kvproject", "show"}, {"autosave.kvproject", "auto"}, {"projects/Gig.kvproject", "gig"}},
       "~/a/Show.kvproject",
       {},
       "Autosave from the autosave name= dirty=0",
       {"autosave.kvproject auto", "projects/", "projects/Gig.kvproject gig", "projects/Recovered/"},
       {},
       0},
      {"same file names: other contents get the next name, equal contents one project; a path is taken once",
       {{"~/a/Show.kvproject", "show"}, {"~/b/Show.kvproject", "gig"}, {"~/c/show.kvproject", "show"}},
       std::nullopt,
       {"~/a/Show.kvproject", "~/b/Show.kvproject", "~/a/../a/Show.kvproject", "~/a/Show.kvproject",
        "~/missing/Lost.kvproject", "~/c/show.kvproject"},
       "Empty",
       {"projects/", "projects/Recovered/", "projects/Show 2.kvproject gig", "projects/Show.kvproject show"},
       {copied + " from=~/a/Show.kvproject name=Show", copied + " from=~/b/Show.kvproject name=Show 2",
        copied + " from=~/a/../a/Show.kvproject name=Show", copied + " from=~/c/show.kvproject name=Show"},
       1},
      {"unreadable autosave is set aside under a dated name",
       {{"autosave.kvproject", "garbage"}, {"projects/Gig.kvproject", "gig"}},
       std::nullopt,
       {},
       "Empty",
       {"projects/", "projects/Gig.kvproject gig", "projects/Recovered/",
        "projects/Recovered/Autosave 2026-03-07 21.05.kvproject garbage"},
       {"warning Korvane::engine::project: autosave unreadable (" +
        kvn::from_text<Session>("not a project").error() +
        "), kept as @/projects/Recovered/Autosave 2026-03-07 21.05.kvproject"},
       0},
      {"an autosave that would exhaust memory is set aside like any unreadable one",
       {{"autosave.kvproject", "hostile"}},
       std::nullopt,
       {},
       "Empty",
       {"projects/", "projects/Recovered/", "projects/Recovered/Autosave 2026-03-07 21.05.kvproject hostile"},
       {"warning Korvane::engine::project: autosave unreadable (" +
        Session::try_decode(contents().at("hostile")).error() +
        "), kept as @/projects/Recovered/Autosave 2026-03-07 21.05.kvproject"},
       1},
      {"unreadable autosave on the first start: the last project opens",
       {{"autosave.kvproject", "garbage"}, {"~/a/Show.kvproject", "show"}},
       "~/a/Show.kvproject",
       {},
       "Project Show",
       {"projects/", "projects/Recovered/", "projects/Recovered/Autosave 2026-03-07 21.05.kvproject garbage",
        "projects/Show.kvproject show"},
       {copied + " from=~/a/Show.kvproject name=Show",
        "warning Korvane::engine::project: autosave unreadable (" +
            kvn::from_text<Session>("not a project").error() +
            "), kept as @/projects/Recovered/Autosave 2026-03-07 21.05.kvproject"},
       1},
      {"first start moves the older layout's autosaves and removes its lock",
       {{"autosave.kept.kvproject", "x"},
        {"autosave.bad-.kvproject", "x"},
        {"autosave.bad-2024.kvproject", "x"},
        {"autosave.bad.kvproject", "x"},
        {"Autosave.kept.kvproject", "x"},
        {"autosave.lock", "x"}},
       std::nullopt,
       {},
       "Empty",
       {"Autosave.kept.kvproject x", "autosave.bad.kvproject x", "projects/", "projects/Recovered/",
        "projects/Recovered/autosave.bad-.kvproject x", "projects/Recovered/autosave.bad-2024.kvproject x",
        "projects/Recovered/autosave.kept.kvproject x"},
       {},
       1},
      {"the older session file with traces is taken over once",
       {{"session.kvn", "legacy"}, {"projects/", ""}},
       std::nullopt,
       {},
       "Legacy traces=3",
       {"projects/", "projects/Recovered/", "session.kvn.imported legacy"},
       {},
       0},
      {"the older session file without traces stays",
       {{"session.kvn", "legacy-empty"}, {"projects/", ""}},
       std::nullopt,
       {},
       "Empty",
       {"projects/", "projects/Recovered/", "session.kvn legacy-empty"},
       {},
       0},
      {"an unreadable older session file stays",
       {{"session.kvn", "garbage"}, {"projects/", ""}},
       std::nullopt,
       {},
       "Empty",
       {"projects/", "projects/Recovered/", "session.kvn garbage"},
       {"warning Korvane::engine::trace: @/session.kvn: " + kvn::from_text<Session>("not a project").error()},
       0},
      {"a readable autosave wins over the older session file",
       {{"session.kvn", "legacy"}, {"autosave.kvproject", "auto"}, {"projects/", ""}},
       std::nullopt,
       {},
       "Autosave from the autosave name= dirty=0",
       {"autosave.kvproject auto", "projects/", "projects/Recovered/", "session.kvn legacy"},
       {},
       0},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    // All rows share one temporary root, so leftovers would turn a first start into a later one. A
    // row that uses another folder below root than a, b or c needs it removed here too.
    fs::remove_all(dir);
    fs::remove_all(root / "a");
    fs::remove_all(root / "b");
    fs::remove_all(root / "c");
    // Rows whose files all lie below root would otherwise start without a configuration folder.
    fs::create_directories(dir);
    for (const auto& [path, tag] : s.files) {
      const fs::path p = resolve(path);
      // A trailing slash asks for an empty folder. Its tag is empty and must not reach the lookup
      // below, where at() throws for an unknown tag.
      if (path.ends_with("/")) {
        fs::create_directories(p);
        continue;
      }
      // For "projects/Gig.kvproject" this also creates projects/, which is what makes the row a
      // later start.
      fs::create_directories(p.parent_path());
      write_file(p, contents().at(tag));
    }
    int loads = 0;
    // Stands in for reading the preferences and counts its calls. The last project is not added to
    // the recent ones, so rows with an empty recent list show that it is copied on its own
    // account.
    auto load = [&] {
      ++loads;
      engine::settings::Settings prefs;
      if (s.last_project) prefs.last_project = resolve(*s.last_project);
      for (const auto& r : s.recent_projects) prefs.recent_projects.push_back(resolve(r));
      return prefs;
    };
    // Called for its effect, not its result: events recorded so far are dropped, so messages()
    // below reports this start alone.
    events();
    const Start start = at_start_in(dir, load, at_2105);
    // These checks do not stop the test on failure, so the remaining rows still run, with the
    // row's description in the report.
    EXPECT_EQ(describe(start), s.start);
    EXPECT_EQ(entries(), s.after);
    std::vector<std::string> logs;
    for (const auto& l : s.logs) logs.push_back(expand(l));
    EXPECT_EQ(messages(), logs);
    EXPECT_EQ(loads, s.loads);
  }
}

// Each run leaves its broken autosave under the same minute. The contents differ by run, which
// shows that the first keeps the plain name, later ones get 2 and 3, and none is overwritten.
TEST_F(StartTest, UnreadableAutosavesOfTheSameMinuteGetNumbers) {
  // With the projects folder in place this is a later start, which must not ask for the
  // preferences.
  fs::create_directories(projects);
  auto never = []() -> engine::settings::Settings {
    ADD_FAILURE() << "preferences loaded";
    return {};
  };
  for (int run = 0; run < 3; ++run) {
    // Written anew each time, because the run before has moved the file away.
    write_file(dir / "autosave.kvproject", "broken " + std::to_string(run));
    EXPECT_EQ(describe(at_start_in(dir, never, at_2105)), "Empty");
  }
  EXPECT_EQ(text_of(read_file(projects / "Recovered/Autosave 2026-03-07 21.05.kvproject")), "broken 0");
  EXPECT_EQ(text_of(read_file(projects / "Recovered/Autosave 2026-03-07 21.05 2.kvproject")), "broken 1");
  EXPECT_EQ(text_of(read_file(projects / "Recovered/Autosave 2026-03-07 21.05 3.kvproject")), "broken 2");
  EXPECT_FALSE(fs::exists(dir / "autosave.kvproject"));
}

// What stands where a file should be: made at a path by a test.
struct Hostile {
  // Also used as a file name below, so it must not contain a slash.
  std::string what;
  // Expects nothing at the path yet: mkfifo() and create_symlink() fail on an existing entry.
  std::function<void(const fs::path&)> make;
  std::string reason;  // the reader's error
};

const std::vector<Hostile>& hostile_entries() {
  // A careless reader would fail on each in its own way: opening a FIFO for reading waits for a
  // writer, and /dev/zero has no end.
  static const std::vector<Hostile> all{
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "Is a directory"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"larger than a project may be",
       [](const fs::path& p) {
         // Growing the file fills it with zero bytes up to one byte over the limit, without
         // building that much content in memory.
         write_file(p, "(");
         fs::resize_file(p, engine::trace::max_inflated + 1);
       },
       "File too large"},
  };
  return all;
}

// Whatever stands where the autosave should be, the start neither waits on it nor reads more
// than a project may hold: it is set aside as any unreadable autosave is.
TEST_F(StartTest, AnAutosaveThatIsNoProjectFileIsSetAsideUnread) {
  fs::create_directories(projects);
  auto never = []() -> engine::settings::Settings {
    ADD_FAILURE() << "preferences loaded";
    return {};
  };
  const fs::path autosave = dir / "autosave.kvproject";
  int n = 0;
  for (const Hostile& h : hostile_entries()) {
    SCOPED_TRACE(h.what);
    h.make(autosave);
    // Taken before the start moves the entry, and without following links, so the link counts as a
    // link and not as the device behind it.
    const fs::file_type type = fs::symlink_status(autosave).type();
    events();
    EXPECT_EQ(describe(at_start_in(dir, never, at_2105)), "Empty");
    // The condition is evaluated first, so n has already been raised when the number is printed:
    // the rounds give no number, then 2, 3 and 4.
    const std::string name = "Autosave 2026-03-07 21.05" + (n++ == 0 ? "" : " " + std::to_string(n));
    const fs::path kept = projects / "Recovered" / (name + ".kvproject");
    EXPECT_EQ(messages(), std::vector<std::string>{"warning Korvane::engine::project: autosave unreadable (" +
                                                   h.reason + "), kept as " + kept.string()});
    // The same type under the new name shows that the entry itself was moved, not its contents
    // copied: a FIFO stays a FIFO and a link stays a link.
    EXPECT_EQ(fs::symlink_status(kept).type(), type);
    // Asks about the entry itself, since a plain exists() would follow a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(autosave)));
  }
}

// Remembered paths that are no project files are skipped like missing ones, unread.
TEST_F(StartTest, RememberedEntriesThatAreNoProjectFilesAreSkipped) {
  engine::settings::Settings prefs;
  for (const Hostile& h : hostile_entries()) {
    const fs::path p = root / (h.what + ".kvproject");
    h.make(p);
    prefs.recent_projects.push_back(p);
  }
  // One proper project among the others shows that the bad entries do not stop the migration.
  write_file(root / "Show.kvproject", contents().at("show"));
  prefs.last_project = root / "Show.kvproject";
  EXPECT_EQ(describe(at_start_in(dir, [&] { return prefs; }, at_2105)), "Project Show");
  // Recovered stays empty: unlike an autosave, a remembered entry that cannot be read is not set
  // aside, and no warning is expected for it either.
  EXPECT_EQ(entries(), (std::vector<std::string>{"projects/", "projects/Recovered/", "projects/Show.kvproject show"}));
  EXPECT_EQ(messages(), std::vector<std::string>{"info Korvane::engine::project: project copied into the projects "
                                                 "folder from=" + root.string() + "/Show.kvproject name=Show"});
}

// A long list of remembered projects is gone through once, each path compared with those
// taken before by a lookup rather than a search of all of them.
TEST_F(StartTest, AMigrationOfFiftyThousandRememberedPathsCompletes) {
  engine::settings::Settings prefs;
  // The folder "gone" is never created, so all of these paths are missing.
  for (int i = 0; i < 50'000; ++i) prefs.recent_projects.push_back(root / "gone" / (std::to_string(i) + ".kvproject"));
  write_file(root / "Show.kvproject", contents().at("show"));
  write_file(root / "Gig.kvproject", contents().at("gig"));
  // Placed after the missing paths, so its copy proves that the list is followed to the end.
  prefs.recent_projects.push_back(root / "Gig.kvproject");
  prefs.recent_projects.push_back(root / "gone" / "7.kvproject");
  // Differs from the earlier Gig path only by "/./", which is enough to count as another path. Its
  // equal contents lead to the existing project, so it is logged again but adds no file.
  prefs.recent_projects.push_back(root / "." / "Gig.kvproject");
  prefs.last_project = root / "Show.kvproject";
  EXPECT_EQ(describe(at_start_in(dir, [&] { return prefs; }, at_2105)), "Project Show");
  EXPECT_EQ(entries(), (std::vector<std::string>{"projects/", "projects/Gig.kvproject gig", "projects/Recovered/",
                                                 "projects/Show.kvproject show"}));
  const std::string copied = "info Korvane::engine::project: project copied into the projects folder from=";
  // The last project is handled before the recent ones, hence Show comes first. The missing paths,
  // and the repeated one among them, leave no line.
  EXPECT_EQ(messages(), (std::vector<std::string>{copied + root.string() + "/Show.kvproject name=Show",
                                                  copied + root.string() + "/Gig.kvproject name=Gig",
                                                  copied + root.string() + "/./Gig.kvproject name=Gig"}));
}

}  // namespace
