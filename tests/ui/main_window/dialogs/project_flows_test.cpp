// The project flows, the menu's actions and the files handed to the window, without a
// display: what reaches the engine, what the user is asked and told, and the waits.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/base64.hpp"
#include "src/proto/framing.hpp"
#include "src/proto/line.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/trace_selection.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/project_flows.hpp"
#include "src/ui/main_window/dialogs/startup_file.hpp"
#include "src/ui/main_window/startup/menu_ids.hpp"
#include "src/ui/main_window/startup/opened_files.hpp"
#include "src/ui/main_window/window/app_menu.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace ui::main_window;
namespace ls = ui::link::link_state;
namespace cmd = proto::command;
namespace fs = std::filesystem;

// A window connected to an engine whose open project is "Gig", with a configuration
// folder of its own.
struct FlowFixture : main_window_test::CellsFixture {
  // Each fixture has its own folder, so preferences stored by one case are not read by the next.
  // The tests also put their project files here, and the folder must outlive the flows that read
  // them.
  test_support::TempFolder config{"project-flows"};
  // The environment variable belongs to the whole process and is not put back, so the fixture
  // built last decides where settings are stored and loaded.
  FlowFixture() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    link(ls::Connected{7});
    cells.shared.engine.file.set(proto::ProjectFile{"Gig", false});
    h.settle();
  }
  // Changes only the flag, so the project keeps its name. It does not settle: the flow started
  // next finds the project already dirty.
  void dirty() {
    cells.shared.engine.file.update([](proto::ProjectFile& f) { f.dirty = true; });
  }
  // Starts a flow and lets it go as far as it can without time passing. The result stays empty
  // while the flow waits, so a test can play the engine or the user and then look again.
  template <class T>
  std::shared_ptr<std::optional<T>> run(vdom::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    // The lambda captures nothing: its closure is gone once this statement ends, while the
    // coroutine may still be suspended. The task and the shared result are parameters, which the
    // coroutine's frame keeps.
    h.executor.spawn([](vdom::Task<T> t, auto into) -> vdom::Task<void> { *into = co_await std::move(t); }(
                                                        std::move(task), result));
    h.settle();
    return result;
  }
  // The same for flows without a result: the flag turns true only after the awaited task has
  // returned, so false means the flow is still waiting or was ended early.
  std::shared_ptr<bool> run(vdom::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    h.executor.spawn([](vdom::Task<void> t, std::shared_ptr<bool> d) -> vdom::Task<void> {
      co_await std::move(t);
      *d = true;
    }(std::move(task), done));
    h.settle();
    return done;
  }
  // The open dialog as (title, body) for Info, or its variant's index otherwise.
  std::string shown() {
    const auto& d = cells.dialogs.dialog.peek();
    if (!d) return "";
    if (const auto* info = std::get_if<dialog::Info>(&*d)) return info->title + ": " + info->html;
    // Any dialog other than an Info shows as its index, so a case that expects no dialog or an
    // Info's text fails with a hint of what was open instead.
    return "dialog " + std::to_string(d->index());
  }
  // Waits for a flow that reads a file on the pool.
  bool finished(const std::shared_ptr<bool>& done) {
    // The read ends on another thread at a moment the test can't know, so each round settles again
    // to let the flow go on with whatever has arrived.
    return test_support::eventually([&] {
      h.settle();
      return *done;
    });
  }
  // Answers as a click would, from inside the window's context. Some tests read the flow's result
  // right after this call.
  void answer(Answer a) {
    in_window([&] { answer_dialog(cells.dialogs, a); });
  }
};

// Each case runs in three steps: the state before, the flow up to its wait, then the engine's
// part. Save yields true only once the project is reported clean; a notice, silence, a missing
// name or a lost connection all yield false.
TEST(ProjectFlows, SaveWaitsForTheEngineToReportTheProjectClean) {
  struct Case {
    const char* what;
    std::function<void(FlowFixture&)> before;
    std::function<void(FlowFixture&)> engine;  // what the engine does after the Save
    // An empty value would stand for a flow still waiting; every case names true or false, so each
    // one must have ended.
    std::optional<bool> result;
    std::vector<proto::Command> sent;
    std::string shown;
  };
  const Case cases[] = {
      {"saved",
       [](FlowFixture& f) { f.dirty(); },
       [](FlowFixture& f) { f.cells.shared.engine.file.update([](auto& p) { p.dirty = false; }); },
       true,
       {cmd::Save{}},
       ""},
      {"a clean project after the first wait",
       [](FlowFixture&) {},
       [](FlowFixture&) {},
       true,
       {cmd::Save{}},
       ""},
      {"refused by a notice",
       [](FlowFixture& f) { f.dirty(); },
       [](FlowFixture& f) {
         // The project is still dirty when the notice comes, so it is the notice that ends the
         // wait. The flow adds no dialog of its own.
         f.cells.shared.engine.notice.set(ui::link::Notice{1, "Save failed"});
       },
       false,
       {cmd::Save{}},
       ""},
      {"never confirmed",
       [](FlowFixture& f) { f.dirty(); },
       [](FlowFixture& f) { f.h.advance(10s); },
       false,
       {cmd::Save{}},
       "Save: <p>No answer from the engine for Gig.</p>"},
      {"unnamed opens Save As",
       [](FlowFixture& f) {
         // Without a name there is nothing to save under: the flow ends at once with false, sends
         // no command and leaves the Save As prompt open.
         f.cells.shared.engine.file.set(proto::ProjectFile{"", true});
       },
       [](FlowFixture&) {},
       false,
       {},
       ""},
      {"not connected",
       [](FlowFixture& f) { f.link(ls::Stopped{}); },
       [](FlowFixture&) {},
       false,
       {},
       "Save: <p>not connected to the engine: try again once it is back</p>"},
  };
  for (const auto& c : cases) {
    FlowFixture f;
    c.before(f);
    // Settles before returning, so the flow has sent its Save and is waiting by the time the
    // engine's part below is played.
    auto result = f.run(save_project(f.cells.shared, f.cells.dialogs));
    // The flow waits on the engine's answer itself: no time has to pass for it to see one.
    c.engine(f);
    f.h.settle();
    EXPECT_EQ(*result, c.result) << c.what;
    EXPECT_EQ(f.commands(), c.sent) << c.what;
    EXPECT_EQ(f.shown(), c.shown) << c.what;
    // Only the unnamed case may leave a prompt open. The name is wrapped in a std::string because
    // comparing two char pointers would compare addresses, not text.
    EXPECT_EQ(f.cells.dialogs.prompt.peek().has_value(), c.what == std::string("unnamed opens Save As")) << c.what;
  }
}

// The table follows one question through each of its answers; the part after it runs two flows at
// once, where only the first may ask.
TEST(ProjectFlows, NewAsksAboutUnsavedChangesOnce) {
  struct Case {
    const char* what;
    bool dirty;
    // Empty where no question is expected: the loop then answers nothing, and the flow must end by
    // itself.
    std::optional<Answer> answer;
    std::vector<proto::Command> sent;
    std::string shown;
  };
  const Case cases[] = {
      {"clean: no question", false, std::nullopt, {cmd::New{}}, ""},
      {"cancel keeps everything", true, Answer::Cancel, {}, ""},
      {"don't save", true, Answer::Alternate, {cmd::New{}}, ""},
      // The engine takes the Save and never answers: the user is told, and the project stays.
      {"save unanswered", true, Answer::Primary, {cmd::Save{}}, "Save: <p>No answer from the engine for Gig.</p>"},
  };
  for (const auto& c : cases) {
    FlowFixture f;
    if (c.dirty) f.dirty();
    auto done = f.run(new_project(f.cells.shared, f.cells.dialogs));
    if (c.answer) {
      EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::UnsavedChanges{"Gig"})) << c.what;
      f.answer(*c.answer);
    }
    // Lets the wait for the engine's answer to Save run out. The other cases need no time, and the
    // extra seconds must change nothing in them.
    f.h.advance(10s);
    EXPECT_TRUE(*done) << c.what;
    EXPECT_EQ(f.commands(), c.sent) << c.what;
    EXPECT_EQ(f.shown(), c.shown) << c.what;
    // The flow only sends commands and leaves the project's state to the engine's reports, so name
    // and flag are as before, even after New was sent.
    EXPECT_EQ(f.cells.shared.engine.file.peek(), (proto::ProjectFile{"Gig", c.dirty})) << c.what;
    // The mark that a flow is asking must be cleared on every way out, or later flows would give
    // up without a question.
    EXPECT_FALSE(f.cells.dialogs.saving.peek()) << c.what;
  }
  FlowFixture f;
  f.dirty();
  // This flow stops at the question and keeps the mark set, which is what makes the New started
  // next end at once.
  auto first = f.run(open_project(f.cells.shared, f.cells.dialogs, "Rehearsal"));
  auto second = f.run(new_project(f.cells.shared, f.cells.dialogs));
  EXPECT_TRUE(*second) << "a second flow gives up while the question is open";
  f.answer(Answer::Primary);  // Save: the engine confirms, then the open goes on
  f.cells.shared.engine.file.update([](auto& p) { p.dirty = false; });
  f.h.settle();
  EXPECT_TRUE(*first);
  // Save comes before Open, and there is no New: the flow that gave up does not resume once the
  // question is answered.
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{cmd::Save{}, cmd::Open{"Rehearsal"}}));
}

// A flow ended while it asks, as the scope it runs in ends it on closing, leaves no mark that
// someone is asking: the next flow asks again.
TEST(ProjectFlows, AFlowEndedWhileItAsksLeavesTheQuestionToTheNext) {
  FlowFixture f;
  f.dirty();
  // Spawned directly rather than through run, because the task's identifier is needed to cancel
  // it.
  const vdom::TaskId asking = f.h.executor.spawn(export_project(f.cells.shared, f.cells.dialogs, "Gig"));
  f.h.settle();
  ASSERT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::UnsavedChanges{"Gig"}));
  f.h.executor.cancel(asking);
  f.h.settle();
  // The flow never reached its own end, so the mark has to be cleared by the cancelling itself.
  EXPECT_FALSE(f.cells.dialogs.saving.peek());
  // A late answer must find no one waiting: had the ended flow still been listening, Primary would
  // have sent a Save.
  f.answer(Answer::Primary);
  EXPECT_TRUE(f.commands().empty()) << "the ended flow saves nothing";

  auto done = f.run(new_project(f.cells.shared, f.cells.dialogs));
  EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::UnsavedChanges{"Gig"}));
  f.answer(Answer::Alternate);
  EXPECT_TRUE(*done);
  EXPECT_EQ(f.commands(), std::vector<proto::Command>{cmd::New{}});
}

// Sending Open alone clears nothing. The alignment, note, selection and prompt go only after the
// engine's loaded value has changed, so a refused Open costs the user nothing.
TEST(ProjectFlows, TheViewOfTheOldProjectGoesOnlyWhenTheEngineLoadsAnother) {
  FlowFixture f;
  f.cells.view.alignment.set(engine::align::Alignment{});
  f.cells.shared.note.set("Aligned");
  f.cells.design.selected_trace.set(3);
  f.cells.design.selected_trace_id.set(4);
  f.cells.dialogs.prompt.set(prompt::RenameSource{"Sub"});
  // An Open the engine refuses answers with a notice: nothing of the window's view is lost.
  auto open = f.run(open_project(f.cells.shared, f.cells.dialogs, "Other"));
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{cmd::Open{"Other"}}));
  EXPECT_TRUE(f.cells.view.alignment.peek());
  EXPECT_TRUE(f.cells.dialogs.prompt.peek());
  f.cells.shared.engine.loaded.set(1);  // the engine reports the new project
  // Both run in the same pass, the reset first. The trace and its id must both be empty
  // afterwards, so the second call may not leave the old id 4 behind.
  f.in_window([&] {
    reset_on_project_change(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs);
    keep_selected_trace_id(f.cells.shared, f.cells.design);
  });
  EXPECT_FALSE(f.cells.view.alignment.peek());
  EXPECT_EQ(f.cells.shared.note.peek(), "");
  EXPECT_FALSE(f.cells.design.selected_trace.peek());
  EXPECT_FALSE(f.cells.design.selected_trace_id.peek());
  EXPECT_FALSE(f.cells.dialogs.prompt.peek());
}

TEST(ProjectFlows, OpeningAFileImportsItsBytesUnderItsStem) {
  FlowFixture f;
  // Two dots in the name: only the last extension goes, which leaves "Main.Hall".
  const fs::path file = f.config.path / "Main.Hall.kvproject";
  // The length is given because the third byte is a null: without it the string would end after
  // two bytes. Three bytes and the seven letters of "project" make 10. The temporary stream closes
  // at the end of the statement, so the file is complete before it is read.
  std::ofstream(file, std::ios::binary) << std::string("\x1f\x8b\x00project", 10);
  auto done = f.run(open_project_file(f.cells.shared, f.cells.dialogs, file));
  ASSERT_TRUE(f.finished(done));
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{cmd::Import{
                              "Main.Hall", api::base64_encode(std::string("\x1f\x8b\x00project", 10))}}));
  struct Case {
    const char* path;
    const char* name;
  };
  // A leading dot does not start an extension, so ".kvproject" stays whole; "b.c.d" loses only
  // ".d"; a path that ends in a slash has no file name and gives an empty one.
  for (const Case c : {Case{"/a/Gig.kvproject", "Gig"}, Case{"/a/.kvproject", ".kvproject"},
                       Case{"/a/Gig", "Gig"}, Case{"/a/b.c.d", "b.c"}, Case{"/a/", ""}})
    EXPECT_EQ(import_name(c.path), c.name) << c.path;
}

// A file named on the command line is imported once the engine is connected when its Import fits
// the engine's one line; anything else says why it was not read, without waiting on a FIFO.
TEST(ProjectFlows, AStartUpFileIsImportedWhenItFitsOneLineAndElseSaysWhy) {
  test_support::TempFolder files{"start-up-files"};
  const std::size_t limit = proto::max_import_file;
  // The longest file name of the most escaped characters, at the limit: its line still fits.
  const fs::path largest = files.path / std::string(255, '\x01');
  { std::ofstream(largest) << "x"; }
  fs::resize_file(largest, limit);  // sparse: quick to make, read in full
  const fs::path over = files.path / "Over.kvproject";
  { std::ofstream(over) << "x"; }
  // One byte past the limit, next to a file exactly at it, pins the boundary: the limit itself is
  // still accepted.
  fs::resize_file(over, limit + 1);
  const fs::path pipe = files.path / "Pipe.kvproject";
  // Opening a FIFO for reading blocks until someone writes, so it must be refused by its type. Its
  // owner may read it, so permissions are not the reason.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path folder = files.path / "Folder.kvproject";
  fs::create_directory(folder);
  const fs::path missing = files.path / "Missing.kvproject";

  struct Case {
    fs::path path;
    std::string why;  // empty: imported
  };
  // A device such as /dev/zero never ends, so the type has to be checked as well as the size. The
  // reasons must match word for word, the system's own text for a missing file included.
  const Case cases[] = {
      {largest, ""},
      {over, fmt::format("larger than {} bytes", limit)},
      {pipe, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder, "not a regular file"},
      {missing, "No such file or directory"},
  };
  for (const Case& c : cases) {
    FlowFixture f;
    *f.cells.dialogs.startup_file = take_startup_file({c.path.string()});
    f.in_window([&] { open_startup_file(f.cells.shared, f.cells.dialogs); });
    std::vector<proto::Command> sent;
    // Waits for whichever comes first, a command or a dialog, since the file may be read on
    // another thread. Commands are gathered over the rounds so that none seen in an earlier one is
    // lost.
    ASSERT_TRUE(test_support::eventually([&] {
      f.h.settle();
      std::ranges::move(f.commands(), std::back_inserter(sent));
      return !sent.empty() || !f.shown().empty();
    })) << c.path;
    if (!c.why.empty()) {
      EXPECT_EQ(f.shown(), "Open failed: <p>Could not read " + c.path.string() + ": " + c.why + "</p>")
          << c.path;
      EXPECT_TRUE(sent.empty()) << c.path;
      continue;
    }
    EXPECT_EQ(f.shown(), "") << c.path;
    ASSERT_EQ(sent.size(), 1u) << c.path;
    const auto* import = std::get_if<cmd::Import>(&sent[0]);
    ASSERT_TRUE(import) << c.path;
    EXPECT_EQ(import->name, import_name(c.path));
    // Base64 turns each started group of three bytes into four characters; the integer division
    // rounds up, so 4 bytes give (4 + 2) / 3 * 4 = 8.
    EXPECT_EQ(import->data.size(), (limit + 2) / 3 * 4);
    const auto line = proto::line(sent[0]);
    ASSERT_TRUE(line);
    // Measures the whole line, with the longest name and its escapes, because the engine's limit
    // applies to that and not to the data alone.
    EXPECT_LE(line->size(), proto::max_read) << "the Import does not fit the engine's line";
  }
}

TEST(ProjectFlows, AFileHandedOverWhileTheEngineIsAwayOpensOnceItIsConnected) {
  FlowFixture f;
  f.link(ls::Stopped{});
  const fs::path file = f.config.path / "Gig.kvproject";
  std::ofstream(file) << "p";
  // This file is never created. While the engine is away only the path is kept, and the next file
  // handed over replaces it before anything is read.
  f.run(open_project_file(f.cells.shared, f.cells.dialogs, f.config.path / "Earlier.kvproject"));
  f.in_window([&] {
    // Of the three addresses only the file one names something on this machine; the web ones
    // around it must be passed over, whether they come before or after it.
    on_open_file(f.cells.shared, f.cells.dialogs,
                 vexa_desktop::FilesOpened{
                     {"https://example.com/x.kvproject", "file://" + file.string(), "http://localhost/y"}});
  });
  EXPECT_EQ(*f.cells.dialogs.startup_file, std::optional<fs::path>(file)) << "the latest file waits, alone";
  // Trying while the engine is away must keep the path, or the file would be lost before the
  // connection is back.
  f.in_window([&] { open_startup_file(f.cells.shared, f.cells.dialogs); });
  EXPECT_TRUE(*f.cells.dialogs.startup_file) << "still not connected";
  f.link(ls::Connected{7});
  f.in_window([&] { open_startup_file(f.cells.shared, f.cells.dialogs); });
  // The path is given up as soon as the import starts, so a later connection does not import the
  // same file again.
  EXPECT_FALSE(*f.cells.dialogs.startup_file);
  std::vector<proto::Command> sent;
  ASSERT_TRUE(test_support::eventually([&] {
    f.h.settle();
    std::ranges::move(f.commands(), std::back_inserter(sent));
    return !sent.empty();
  }));
  EXPECT_EQ(sent, (std::vector<proto::Command>{cmd::Import{"Gig", api::base64_encode(std::string("p"))}}));
}

TEST(ProjectFlows, TheFilesHandedOverBeforeTheWindowLeaveOnlyTheLast) {
  {
    // The inner block releases the lock before take_startup_file works on the same list. The list
    // is global, so it is assigned whole rather than added to.
    std::lock_guard held(OPENED_FILES.lock);
    OPENED_FILES.paths = {"/tmp/a.kvproject", "/tmp/b.kvproject"};
  }
  EXPECT_EQ(take_startup_file(), std::optional<fs::path>("/tmp/b.kvproject"));
  // From here on the flag tells collect_opened_files to leave events alone. It is global and this
  // test does not reset it.
  EXPECT_TRUE(OPENED_FILES_TAKEN.load());
  EXPECT_TRUE(OPENED_FILES.paths.empty());
  collect_opened_files(vexa_desktop::FilesOpened{{"file:///tmp/c.kvproject"}});
  EXPECT_TRUE(OPENED_FILES.paths.empty()) << "the window handles later events itself";
}

TEST(ProjectFlows, ExportTakesOnlyTheAnswerForItsProject) {
  struct Case {
    const char* what;
    std::string name;
    bool connected;
    // Empty when the engine stays silent. Otherwise it is set once the flow is waiting, and it
    // counts only if its project is the one asked for.
    std::optional<ui::link::Exported> answer;
    std::string shown;
  };
  const std::string none = "Export: <p>No answer from the engine for Gig.</p>";
  const Case cases[] = {
      {"unnamed", "", true, std::nullopt, "Export: <p>Save the project first (Save As).</p>"},
      {"not connected", "Gig", false, std::nullopt,
       "Export: <p>not connected to the engine: try again once it is back</p>"},
      {"no answer", "Gig", true, std::nullopt, none},
      {"another project's answer", "Gig", true, ui::link::Exported{1, "Rehearsal", "AAAA"}, none},
      {"an error", "Gig", true, ui::link::Exported{1, "Gig", std::unexpected("no such project")},
       "Export failed: <p>no such project</p>"},
      {"bad data", "Gig", true, ui::link::Exported{1, "Gig", "A==="}, "Export failed: <p>"},
  };
  for (const auto& c : cases) {
    FlowFixture f;
    if (!c.connected) f.link(ls::Stopped{});
    auto done = f.run(export_project(f.cells.shared, f.cells.dialogs, c.name));
    if (c.answer) f.cells.shared.engine.exported.set(*c.answer);
    // Long enough for the wait to run out. Another project's answer must not end it early, so that
    // case finishes with the same text as silence.
    f.h.advance(31s);
    EXPECT_TRUE(*done) << c.what;
    // Compares only the beginning, because the case with undecodable data fixes the title but not
    // the reason that follows it.
    EXPECT_EQ(f.shown().substr(0, c.shown.size()), c.shown) << c.what;
    const auto sent = f.commands();
    // A command goes out only with both a name and a connection: none in the first two cases,
    // exactly one in the other four.
    EXPECT_EQ(sent.size(), c.connected && !c.name.empty() ? 1u : 0u) << c.what;
  }
}

// Most entries are told apart by the title of the dialog they raise while disconnected. An unknown
// identifier must do nothing at all.
TEST(AppMenu, EachIdentifierDoesItsOwnAction) {
  using engine::settings::View;
  struct Case {
    std::string_view id;
    bool connected;
    std::string shown;
    std::optional<Prompt> prompt;
  };
  const std::string away = ": <p>not connected to the engine: try again once it is back</p>";
  const Case cases[] = {
      {menu_ids::FILE_NEW, false, "New Project" + away, std::nullopt},
      {menu_ids::FILE_SAVE_AS, false, "Save As" + away, std::nullopt},
      {menu_ids::FILE_SAVE_AS, true, "", prompt::SaveAs{}},
      {menu_ids::FILE_SAVE, false, "Save" + away, std::nullopt},
      {menu_ids::FILE_EXPORT, true, "", std::nullopt},
      {"file_unknown", true, "", std::nullopt},
  };
  for (const auto& c : cases) {
    FlowFixture f;
    if (!c.connected) f.link(ls::Stopped{});
    f.in_window([&] { handle_menu(f.cells.shared, f.cells.dialogs, f.cells.panes, c.id); });
    EXPECT_EQ(f.shown(), c.shown) << c.id;
    EXPECT_EQ(f.cells.dialogs.prompt.peek(), c.prompt) << c.id;
  }

  FlowFixture f;
  // View, right tab and left pane all start away from where Open needs them, so each check below
  // proves a change and not a default.
  f.cells.shared.engine.settings.set(&engine::settings::EngineSettings::view, View::Spl);
  f.cells.panes.right_tab.set(2);
  f.cells.shared.prefs.write([](auto& p) { p.left_pane = false; });
  f.in_window([&] { handle_menu(f.cells.shared, f.cells.dialogs, f.cells.panes, menu_ids::FILE_OPEN); });
  EXPECT_EQ(f.cells.shared.engine.settings.peek().view, View::Transfer);
  EXPECT_EQ(f.cells.panes.right_tab.peek(), 0u);
  EXPECT_EQ(f.cells.panes.left_tab.peek(), 2u);
  // Loads the settings afresh from the fixture's folder, which shows that the pane was written to
  // disk and not only changed in memory.
  EXPECT_TRUE(engine::settings::Settings::load().left_pane) << "the shown pane is stored";

  // Drops the requests made so far, so that the count below covers Start and Stop alone.
  f.taken();
  f.in_window([&] { handle_menu(f.cells.shared, f.cells.dialogs, f.cells.panes, menu_ids::ENGINE_START); });
  f.in_window([&] { handle_menu(f.cells.shared, f.cells.dialogs, f.cells.panes, menu_ids::ENGINE_STOP); });
  // Start goes out without a question, while Stop waits for the answer to this one.
  EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::StopEngine{}));
  f.answer(Answer::Primary);
  auto requests = f.taken();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ui::link::req::Start>(requests[0]));
  ASSERT_TRUE(std::holds_alternative<ui::link::req::Stop>(requests[1]));
  EXPECT_FALSE(std::get<ui::link::req::Stop>(requests[1]).done) << "Stop does not wait for the engine";
  // Restart asks too, and Cancel must leave no half of it behind, neither a stop nor a start.
  f.in_window([&] { handle_menu(f.cells.shared, f.cells.dialogs, f.cells.panes, menu_ids::ENGINE_RESTART); });
  f.answer(Answer::Cancel);
  EXPECT_TRUE(f.taken().empty()) << "a cancelled restart";
}

}  // namespace
