// The one message dialog without a display: its queue of askers, its keys, the engine's
// notices, the build check and what each variant shows.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/main_window/dialogs/dialog_keys.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/message_dialog.hpp"
#include "src/ui/main_window/dialogs/notices.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;

// Asks in a task of its own and keeps the answer.
vdom::Task<void> asker(Cells cells, Dialog dialog, std::shared_ptr<std::optional<Answer>> into) {
  *into = co_await ask(cells.dialogs, std::move(dialog));
}

// Settling runs the task as far as its wait, so the dialog is already open on return. The task and
// the test share the slot, and an empty optional in it means the question is still unanswered.
std::shared_ptr<std::optional<Answer>> start_asking(CellsFixture& f, Dialog dialog) {
  auto answer = std::make_shared<std::optional<Answer>>();
  f.h.executor.spawn(asker(f.cells, std::move(dialog), answer));
  f.h.settle();
  return answer;
}

// A page showing one dialog, chosen before the harness starts.
struct Root {
  // The render function takes no arguments, so the dialog reaches it through this static. The
  // value stays from one page to the next, so each page sets its own first.
  static inline Dialog shown = dialog::Info{};
  static vdom::Node render() { return vdom::component(message_dialog, MessageDialogProps{shown, {}, {}, {}}); }
};

// Holds just the event type and the key code, which is enough for dialog_keys to decide.
nlohmann::json key(const char* code) { return {{"type", "keydown"}, {"code", code}}; }

// There is one dialog cell and no stack: a new question takes the cell, and the earlier asker must
// be released with Cancel or its task would wait for ever.
TEST(Dialogs, ASecondQuestionCancelsTheFirstAndReceivesTheButtonPressed) {
  CellsFixture f;
  auto first = start_asking(f, dialog::StopEngine{});
  auto second = start_asking(f, dialog::RestartEngine{});
  EXPECT_EQ(*first, Answer::Cancel) << "answered as soon as the second dialog shows";
  EXPECT_FALSE(*second);
  EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::RestartEngine{}));
  answer_dialog(f.cells.dialogs, Answer::Alternate);
  // The answer is delivered when the asker's task resumes, so the executor has to run before the
  // slot is read.
  f.h.settle();
  EXPECT_EQ(*second, Answer::Alternate);
  EXPECT_FALSE(f.cells.dialogs.dialog.peek());
}

TEST(Dialogs, EnterRunsThePrimaryActionEscapeCancelsAndBusyIgnoresBoth) {
  struct Case {
    const char* what;
    Dialog dialog;
    const char* code;
    bool closes;
    // Empty where the key leaves the dialog open, since the asker is then still waiting.
    std::optional<Answer> answer;  // for a dialog that was asked
  };
  // The build offer has no cancel button, yet Escape must still answer Cancel there. Busy has no
  // answer to give, so both keys leave it standing.
  const Case cases[] = {
      {"Enter on a question", dialog::Quit{}, "Enter", true, Answer::Primary},
      {"Escape on a question", dialog::Quit{}, "Escape", true, Answer::Cancel},
      {"Escape on the build offer", dialog::EngineAnotherBuild{"m"}, "Escape", true, Answer::Cancel},
      {"another key", dialog::Quit{}, "KeyS", false, std::nullopt},
      {"Enter on Busy", dialog::Busy{"Updating", "Downloading"}, "Enter", false, std::nullopt},
      {"Escape on Busy", dialog::Busy{"Updating", "Downloading"}, "Escape", false, std::nullopt},
  };
  for (const auto& c : cases) {
    CellsFixture f;
    auto answer = start_asking(f, c.dialog);
    // True in every case, even for KeyS and for Busy: an open dialog consumes the key whether or
    // not it closes, so nothing behind it reacts.
    EXPECT_TRUE(dialog_keys(f.cells.shared, f.cells.dialogs, key(c.code))) << c.what;
    f.h.settle();
    EXPECT_EQ(!f.cells.dialogs.dialog.peek(), c.closes) << c.what;
    EXPECT_EQ(*answer, c.answer) << c.what;
  }

  CellsFixture f;
  for (const char* code : {"Enter", "Escape"}) {
    // An Info has no asker, so the cell can be read straight after the key without settling. The
    // plain text is escaped and wrapped in a paragraph on the way in.
    show_info(f.cells.dialogs, "Saved", "All <done>");
    EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::Info{"Saved", "<p>All &lt;done&gt;</p>"}));
    EXPECT_TRUE(dialog_keys(f.cells.shared, f.cells.dialogs, key(code)));
    EXPECT_FALSE(f.cells.dialogs.dialog.peek()) << code << " closes an Info";
  }
  EXPECT_FALSE(dialog_keys(f.cells.shared, f.cells.dialogs, key("Enter"))) << "no dialog: the key goes on";
  show_info(f.cells.dialogs, "t", "x");
  // Only the press counts: a keyup of Escape passes through and the Info stays open.
  EXPECT_FALSE(dialog_keys(f.cells.shared, f.cells.dialogs, {{"type", "keyup"}, {"code", "Escape"}}));
  EXPECT_TRUE(f.cells.dialogs.dialog.peek());
}

// The wait sets no timer: the dialog's close wakes it. Of two waiters the first to run opens the
// next dialog, and the other waits on.
TEST(Dialogs, WaitingForNoDialogEndsWhenItClosesWithoutATimer) {
  CellsFixture f;
  show_info(f.cells.dialogs, "t", "x");
  std::vector<std::string> opened;
  for (const char* name : {"first", "second"}) {
    // Everything the coroutine needs comes in as a parameter. The lambda object is gone at the end
    // of this statement while the task lives on, so captures would dangle; parameters are kept in
    // the coroutine's own frame. The list is passed by reference and belongs to the test.
    f.h.executor.spawn([](Cells cells, std::vector<std::string>& opened, std::string name) -> vdom::Task<void> {
      co_await wait_for_no_dialog(cells.dialogs);
      opened.push_back(name);
      show_info(cells.dialogs, name, name);
    }(f.cells, opened, name));
  }
  // Two seconds of the harness's time would fire any polling timer, and the deadline check then
  // shows that none was set.
  f.h.advance(2s);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(f.h.executor.next_deadline()) << "nothing wakes the loop while the dialog stays open";
  answer_dialog(f.cells.dialogs, Answer::Cancel);
  f.h.settle();
  // Closing wakes the waiters, but the first opens its own dialog at once. The second must look at
  // the cell again after waking, or it would replace that dialog.
  EXPECT_EQ(opened, std::vector<std::string>{"first"});
  answer_dialog(f.cells.dialogs, Answer::Cancel);
  f.h.settle();
  EXPECT_EQ(opened, (std::vector<std::string>{"first", "second"}));
}

TEST(Notices, ANoticeReplacesAnOpenQuestionAndStopsWaitingForANewTrace) {
  CellsFixture f;
  auto answer = start_asking(f, dialog::UnsavedChanges{"Hall A"});
  // Set by hand to stand for a measurement whose trace is awaited; the notice has to clear it,
  // since that trace may not come.
  f.cells.design.select_new_trace.set(true);
  show_engine_notice(f.cells.shared, f.cells.design, f.cells.dialogs);
  EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::UnsavedChanges{"Hall A"})) << "count 0: no notice";

  // The count tells a real notice from the initial state: at 0 the call above did nothing, at 1 it
  // shows the text.
  f.cells.shared.engine.notice.set(ui::link::Notice{1, "Pick an input device first"});
  show_engine_notice(f.cells.shared, f.cells.design, f.cells.dialogs);
  f.h.settle();
  EXPECT_EQ(*answer, Answer::Cancel);
  EXPECT_FALSE(f.cells.design.select_new_trace.peek());
  EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::Info{"Korvane", "<p>Pick an input device first</p>"}));
}

// The check waits for the open dialog instead of replacing it, unlike an engine notice, so the
// Welcome text stays until it is answered.
TEST(BuildCheck, OffersARestartOncePerEngineAfterTheOpenDialogCloses) {
  CellsFixture f;
  show_info(f.cells.dialogs, "Welcome", "hello");
  f.link(ls::Connected{100, true, false});
  check_engine_build(f.cells.shared, f.cells.dialogs);
  f.h.advance(1s);
  EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(dialog::Info{"Welcome", "<p>hello</p>"})) << "waits";
  answer_dialog(f.cells.dialogs, Answer::Cancel);
  f.h.settle();
  EXPECT_EQ(f.cells.dialogs.dialog.peek(),
            std::optional<Dialog>(dialog::EngineAnotherBuild{"The engine still runs an older build of Korvane."}));
  // On this dialog Alternate is "Restart Engine" and Primary is "Not Now", so Alternate is the
  // answer that must send the one request.
  answer_dialog(f.cells.dialogs, Answer::Alternate);
  f.h.settle();
  // Taking the requests also empties the list, which is why the later check can expect none
  // although a restart was sent here.
  auto requests = f.taken();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ui::link::req::Restart>(requests[0]));

  // The same engine again: no question. A new engine process: asked again, and "Not Now" does nothing.
  f.link(ls::Connecting{});
  // Losing the link must not forget which engine was asked about: 100 comes back and stays silent,
  // while 101 brings the question again.
  check_engine_build(f.cells.shared, f.cells.dialogs);
  f.link(ls::Connected{100, true, false});
  check_engine_build(f.cells.shared, f.cells.dialogs);
  f.h.advance(1s);
  EXPECT_FALSE(f.cells.dialogs.dialog.peek());
  f.link(ls::Connected{101, true, false});
  check_engine_build(f.cells.shared, f.cells.dialogs);
  f.h.advance(1s);
  EXPECT_TRUE(f.cells.dialogs.dialog.peek());
  answer_dialog(f.cells.dialogs, Answer::Primary);
  f.h.settle();
  EXPECT_TRUE(f.taken().empty());

  // A newer engine: the window is the old one.
  f.link(ls::AnotherBuild{"protocol 9", true});
  // Restarting the engine would not help when the window is the older side, so this is a plain
  // Info with no restart on offer.
  check_engine_build(f.cells.shared, f.cells.dialogs);
  f.h.advance(1s);
  EXPECT_EQ(f.cells.dialogs.dialog.peek(),
            std::optional<Dialog>(dialog::Info{
                "Older window", "<p>This window is an older build than the engine. Quit Korvane and open it again.</p>"}));
}

// Connected warns only when its second field is set, and its number becomes the first field of the
// warning as text, 7 giving "7". AnotherBuild has no number, so its message takes that place.
TEST(BuildCheck, WarningsByLinkState) {
  EXPECT_EQ(build_warning(ls::Connected{7, false, false}), std::nullopt);
  EXPECT_EQ(build_warning(ls::Connecting{}), std::nullopt);
  EXPECT_EQ(build_warning(ls::Stopped{}), std::nullopt);
  EXPECT_EQ(build_warning(ls::Connected{7, true, true}),
            (BuildWarning{"7", "The engine still runs an older build of Korvane.", true}));
  EXPECT_EQ(build_warning(ls::AnotherBuild{"bad line", false}),
            (BuildWarning{"bad line", "The engine is another build (bad line); another Korvane may be open: quit it.",
                          false}));
}

TEST(MessageDialog, FacesAndTheButtonRow) {
  const DialogFace build = dialog_face(dialog::EngineAnotherBuild{"it said <b>"});
  EXPECT_EQ(build.body, "<p>it said &lt;b&gt; Restart it to run this build? A running measurement stops.</p>")
      << "the engine's text is escaped";
  // The missing cancel label is what leaves the left slot of the button row empty further down.
  // "Not Now" is the primary action, so Enter does not restart a measuring engine.
  EXPECT_FALSE(build.cancel);
  EXPECT_EQ(build.alternate, "Restart Engine");
  EXPECT_EQ(build.primary, "Not Now");
  const DialogFace quit = dialog_face(dialog::Quit{false});
  EXPECT_EQ(quit.title, "Quit Korvane");
  EXPECT_EQ(quit.body, "<p>The engine keeps the project and can go on measuring after this window closes.</p>");
  // Reading through the three optionals relies on the quit question having all three buttons.
  EXPECT_EQ(std::tie(*quit.cancel, *quit.alternate, *quit.primary),
            std::tie("Cancel", "Leave Running", "Shut Down Engine"));
  EXPECT_TRUE(dialog_face(dialog::StopEngine{}).danger);
  EXPECT_TRUE(dialog_face(dialog::RemoveCalibration{"a"}).danger);
  EXPECT_FALSE(dialog_face(dialog::Quit{}).danger);
  EXPECT_EQ(dialog_face(dialog::UnsavedChanges{"<Hall>"}).body, "<p>Save changes to &lt;Hall&gt;?</p>");

  Root::shown = dialog::EngineAnotherBuild{"m"};
  vdom::TestHarness build_page(vdom::component(Root::render));
  build_page.settle();
  const std::string html = build_page.html();
  EXPECT_NE(html.find(R"(<div class="horizontal space-between"><div></div><div class="horizontal">)"),
            std::string::npos)
      << "an empty cancel slot keeps the buttons right: " << html;
  // The alternate button comes before the primary one in the markup, which puts the primary action
  // last in the row.
  EXPECT_LT(html.find("Restart Engine"), html.find("Not Now"));

  Root::shown = dialog::Busy{"Updating <1>", "Downloading"};
  vdom::TestHarness busy_page(vdom::component(Root::render));
  busy_page.settle();
  // The row's class serves as the sign that buttons were drawn at all, so its absence covers every
  // button at once.
  EXPECT_EQ(busy_page.html().find("space-between"), std::string::npos) << "Busy has no buttons";
  EXPECT_NE(busy_page.html().find("Updating &lt;1&gt;"), std::string::npos) << "a title is text";
}

}  // namespace
