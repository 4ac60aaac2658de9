// The name prompt without a display: what each kind shows and sends, the capture from a
// running measurement, cancelling, the prompt keys and the card on the page.
#include <gtest/gtest.h>

#include "shared-ui/src/components/dropdown.hpp"
#include "shared-ui/src/components/text_input.hpp"
#include "src/engine/project/names.hpp"
#include "src/ui/main_window/dialogs/prompt_slot.hpp"
#include "src/ui/main_window/dialogs/prompts.hpp"
#include "src/ui/main_window/window/keys.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
namespace ls = ui::link::link_state;
namespace cmd = proto::command;
namespace ed = proto::edits;

// Sets only the fields the prompts look at and leaves the rest at their defaults: the id is how a
// rename or delete finds its trace, and the source and position decide the counts in titles and
// the source a capture proposes.
engine::trace::Trace trace(std::uint32_t id, std::string name, std::string source, std::string position) {
  engine::trace::Trace t;
  t.id = id;
  t.name = std::move(name);
  t.source = std::move(source);
  t.position = std::move(position);
  return t;
}

// The prompt slot as the window has it, over cells of its own, with a button that runs the
// test's action as a window handler.
struct Root {
  // Written on each render and null before the first one. It is the way out of the component for
  // the fixture, which binds a reference to the cells once and keeps using it across later
  // renders, so the hook's cells have to stay in place.
  static inline Cells* cells = nullptr;
  static vdom::Node render() {
    Cells& c = vdom::use_hook<Cells>(
        [] { return fresh_cells(main_window_test::fresh_engine(), engine::settings::Settings{}); });
    cells = &c;
    vdom::provide_context(c.shared.open_dropdown);
    const PromptCallbacks callbacks = use_prompt_callbacks(c.shared, c.view, c.design, c.tools, c.dialogs);
    // The effect holds its own copy of the cells, so a copy has to share state with the original
    // for this to work. The test that opens a rename over a capture writes nothing but the prompt
    // cell, so its Discard has to come out of a render like this one.
    vdom::use_effect([c] { discard_replaced_capture(c.shared, c.design, c.dialogs); });
    return vdom::el("div", {},
                    {main_window_test::blank(), prompt_slot(c.shared, c.design, c.dialogs, callbacks)});
  }
};

// One window's worth of state for a test: put a prompt up with open() or run window code with
// in_window(), then compare what commands() drains and what the cells hold. The request slot and
// the connected flag are shared by the whole process, so two fixtures must not be alive at the
// same time.
struct PromptFixture {
  // Member order matters, since members are initialised in this order: the request slot is filled
  // before the harness exists to render anything that might send, and the cells come last because
  // they are found through the harness.
  ui::link::RequestReceiver requests = open_queue();
  vdom::TestHarness h{vdom::component(Root::render)};
  Cells& cells;

  // The comma runs settle() first, so that Root::render has stored its pointer before it is
  // dereferenced.
  PromptFixture() : cells((h.settle(), *Root::cells)) {
    // The connected flag and the link cell below are separate, and a test that takes the engine
    // away has to change both.
    ui::link::set_connected(true);
    cells.shared.engine.link.set(ls::Connected{7});
    cells.shared.engine.sources.set({"Main L", "Main R", "Sub"});
    // The expectations below count on this layout: FOH has traces 1 and 2, Balcony has trace 3,
    // Main L has two traces, Sub one and Main R none. Id 9 is used as a trace that does not exist.
    cells.shared.engine.traces.set({trace(1, "Main L", "Main L", "FOH"), trace(2, "Sub", "Sub", "FOH"),
                             trace(3, "Main L 2", "Main L", "Balcony")});
    cells.shared.engine.position.set("FOH");
    cells.shared.engine.projects.set({"Gig", "Rehearsal"});
    cells.shared.engine.file.set(proto::ProjectFile{"Gig", false});
    h.settle();
  }
  // Undoes the process-wide state for the next fixture. The body runs before the members are
  // destroyed, so the slot is emptied while the receiver is still there.
  ~PromptFixture() {
    ui::link::empty_request_slot();
    ui::link::set_connected(false);
  }
  // Runs f inside a real click handler of the rendered page, as a window handler would run. The
  // tests pass lambdas that capture locals by reference and read the results straight afterwards,
  // so the click has to have run f by the time this returns.
  void in_window(std::function<void()> f) {
    main_window_test::next_action() = std::move(f);
    h.fire(h.by_id("act"), "click");
  }
  // Writes the cell directly, without the window code that normally opens a prompt, so anything
  // sent here comes from rendering and effects. Opening a capture this way sends no Snap, for
  // example.
  void open(Prompt p) {
    cells.dialogs.prompt.set(std::move(p));
    h.settle();
  }
  // Empties the queue, so each call gives only what was sent since the last one, in order.
  // Requests of other kinds are taken out too and dropped.
  std::vector<proto::Command> commands() {
    std::vector<proto::Command> found;
    while (auto r = requests.try_recv())
      if (auto* c = std::get_if<ui::link::req::Command>(&*r)) found.push_back(c->command);
    return found;
  }
  std::optional<vdom::ElementId> find_class(const std::string& cls) const { return h.doc.find("class", cls); }
  // Whether the page was asked to show `value` in the field.
  bool offered(vdom::ElementId field, const std::string& value) const {
    // The value reaches the field by a script and not by an attribute, so the test builds the
    // script the text input would send for this field's id and looks for the same text. A match
    // anywhere in the page's list counts, not just the latest; the field must have an id.
    const auto script = shared_ui::components::text_input::outside_value_script(*h.doc.attribute(field, "id"),
                                                                                false, false, value, false);
    return std::ranges::any_of(h.page->scripts, [&](const auto& s) { return s->text == script; });
  }
  std::string text_of(const std::string& cls) const {
    auto id = find_class(cls);
    return id ? h.doc.text(*id) : "<none>";
  }

 private:
  // Static because it runs as a member initialiser, before the fixture is complete. The sending
  // end goes to the slot that the window code sends through, and the receiving end stays with the
  // fixture.
  static ui::link::RequestReceiver open_queue() {
    auto [tx, rx] = vdom::queue<ui::link::Req>();
    ui::link::fill_request_slot(std::move(tx));
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(rx);
  }
};

std::vector<proto::Command> edit(proto::Edit e) { return {cmd::Edit{std::move(e)}}; }

// Each row submits one text to one prompt in a fresh fixture. A blank name is the one case that
// keeps the card open; an unchanged name or a trace that is gone closes it and sends nothing.
// Deletions take no text, so theirs is empty.
TEST(NamePrompt, EachKindActsOnItsTrimmedText) {
  struct Case {
    const char* what;
    Prompt prompt;
    std::string text;
    std::vector<proto::Command> sent;
    bool stays_open = false;
    // The default matches the source picked before each submit, so a row names a source only when
    // the submit should change the pick.
    std::string selected = "Main L";  // the picked source afterwards
  };
  // Source names are compared with their case: "main l" is added beside "Main L", while "Sub"
  // exists already and sends nothing. The pick follows a rename only when the renamed source is
  // the picked one: "Main L" to "Left" moves it, "Sub" to "Subs" leaves it on "Main L".
  const Case cases[] = {
      {"new position moves there", prompt::NewPosition{}, "  Stage  ", edit(ed::Position{"Stage"})},
      {"the current position is no move", prompt::NewPosition{}, "FOH", {}},
      {"an empty name keeps the card", prompt::NewPosition{}, "   ", {}, true},
      {"rename a position", prompt::RenamePosition{"FOH"}, "Desk", edit(ed::RenamePosition{"FOH", "Desk"})},
      {"delete a position", prompt::DeletePosition{"FOH"}, "", edit(ed::DeletePosition{"FOH"})},
      {"new source is picked", prompt::NewSource{}, "Fill", edit(ed::AddSource{"Fill"}), false, "Fill"},
      {"a source in other case is new", prompt::NewSource{}, "main l", edit(ed::AddSource{"main l"}), false,
       "main l"},
      {"an existing source is not added", prompt::NewSource{}, "Sub", {}},
      {"rename the picked source", prompt::RenameSource{"Main L"}, "Left",
       edit(ed::RenameSource{"Main L", "Left"}), false, "Left"},
      {"rename another source", prompt::RenameSource{"Sub"}, "Subs", edit(ed::RenameSource{"Sub", "Subs"})},
      {"rename to its own name", prompt::RenameSource{"Sub"}, "Sub", {}},
      {"delete a source", prompt::DeleteSource{"Sub"}, "", edit(ed::DeleteSource{"Sub"})},
      {"rename a trace", prompt::RenameTrace{2}, " Sub FOH ",
       edit(ed::Trace{2, proto::trace_set::Name{"Sub FOH"}})},
      {"a gone trace is not renamed", prompt::RenameTrace{9}, "x", {}},
      {"delete a trace", prompt::DeleteTrace{3}, "", edit(ed::DeleteTrace{3})},
      {"a gone trace is not deleted", prompt::DeleteTrace{9}, "", {}},
      {"save as a new name", prompt::SaveAs{}, "Show", {cmd::SaveAs{"Show"}}},
      {"save as the open one in other case", prompt::SaveAs{}, "GIG", {cmd::SaveAs{"GIG"}}},
      {"rename a project", prompt::RenameProject{"Gig"}, "Gig 2", {cmd::Rename{"Gig", "Gig 2"}}},
      {"delete a project", prompt::DeleteProject{"Rehearsal"}, "", {cmd::Delete{"Rehearsal"}}},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    f.cells.design.design_source.set("Main L");
    // There has to be an alignment for the submit to drop. Its contents do not matter, as only its
    // presence is checked.
    f.cells.view.alignment.set(engine::align::Alignment{});
    f.open(c.prompt);
    f.in_window([&] {
      submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, c.text);
    });
    EXPECT_EQ(f.commands(), c.sent) << c.what;
    EXPECT_EQ(f.cells.dialogs.prompt.peek().has_value(), c.stays_open) << c.what;
    EXPECT_EQ(f.cells.design.design_source.peek(), c.selected) << c.what;
    // Worked out from the expected commands. Deleting a project is a command of its own and not an
    // edit, so it does not count here and the alignment has to survive it; the same goes for a
    // trace that is already gone, where nothing is sent.
    const bool deletes = std::ranges::any_of(c.sent, [](const proto::Command& s) {
      const auto* e = std::get_if<cmd::Edit>(&s);
      return e && (std::holds_alternative<ed::DeletePosition>(e->edit) ||
                   std::holds_alternative<ed::DeleteSource>(e->edit) ||
                   std::holds_alternative<ed::DeleteTrace>(e->edit));
    });
    // The std::string makes this a comparison of text; two character pointers would be compared by
    // address. Submitting the current position is no move, so that row keeps its alignment.
    EXPECT_EQ(f.cells.view.alignment.peek().has_value(),
              !deletes && c.what != std::string("new position moves there"))
        << c.what << ": only a deletion or a move drops the alignment";
    EXPECT_FALSE(f.cells.dialogs.dialog.peek()) << c.what;
  }
}

// While the engine is away a prompt that would change the project stays open, as typed, and
// says why; nothing is sent.
TEST(NamePrompt, WithoutTheEngineThePromptStaysOpenAndSaysWhy) {
  struct Case {
    Prompt prompt;
    std::string text;
    std::string title;
  };
  const Case cases[] = {
      {prompt::NewPosition{}, "Stage", "New position"},
      {prompt::RenameSource{"Sub"}, "Low", "Rename source"},
      {prompt::DeleteTrace{2}, "", "Delete Sub?"},
      {prompt::Capture{"Main L", "FOH", false, false}, "", "Capture"},
      {prompt::SaveAs{}, "Tour", "Save project as"},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    // The fixture's constructor has just connected, so both halves of the connection are taken
    // down again before the prompt opens.
    ui::link::set_connected(false);
    f.cells.shared.engine.link.set(ls::Connecting{});
    f.open(c.prompt);
    f.in_window([&] {
      submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, c.text);
    });
    // Compares the whole prompt, not just its presence, so a capture must also keep its source,
    // position and flags. The notice is a separate cell and stands beside the prompt without
    // replacing it.
    EXPECT_EQ(f.cells.dialogs.prompt.peek(), std::optional<Prompt>(c.prompt)) << c.title << ": the card stays open";
    const Dialog says{dialog::Info{c.title, "<p>not connected to the engine: try again once it is back</p>"}};
    EXPECT_EQ(f.cells.dialogs.dialog.peek(), std::optional<Dialog>(says)) << c.title;
    EXPECT_TRUE(f.commands().empty()) << c.title;
  }
}

// Unlike a blank name, a refused one closes the card and leaves a notice. Project names clash
// regardless of case, so "rehearsal" is refused because of "Rehearsal", and the notice quotes the
// name as typed. The open project's own name is no clash: the first test saves "Gig" as "GIG".
TEST(NamePrompt, ProjectNamesThatCannotBeTakenAreExplained) {
  struct Case {
    const char* what;
    Prompt prompt;
    std::string text;
    std::string html;  // empty: the name checker's own text
  };
  const Case cases[] = {
      {"a slash", prompt::SaveAs{}, "Live/Gig", ""},
      {"another project in other case", prompt::SaveAs{}, "rehearsal",
       "<p>There is a project &quot;rehearsal&quot; already: pick another name, or delete that one "
       "first.</p>"},
      {"renamed onto another", prompt::RenameProject{"Gig"}, "REHEARSAL",
       "<p>There is a project &quot;REHEARSAL&quot; already: pick another name, or delete that one "
       "first.</p>"},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    f.open(c.prompt);
    f.in_window([&] {
      submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, c.text);
    });
    EXPECT_TRUE(f.commands().empty()) << c.what;
    EXPECT_FALSE(f.cells.dialogs.prompt.peek()) << c.what << ": the card closes either way";
    ASSERT_TRUE(f.cells.dialogs.dialog.peek()) << c.what;
    // std::get throws if the dialog is of another kind, which fails the test.
    const auto& info = std::get<dialog::Info>(*f.cells.dialogs.dialog.peek());
    EXPECT_EQ(info.title, "Project name") << c.what;
    // Only the first 12 characters of the checker's message are looked for, so the notice may wrap
    // or continue it differently. Calling error() is valid only because the checker refuses this
    // name; a row with an accepted name must give its own html.
    if (c.html.empty())
      EXPECT_NE(info.html.find(engine::project::project_name(c.text).error().substr(0, 12)),
                std::string::npos)
          << info.html;
    else
      EXPECT_EQ(info.html, c.html) << c.what;
  }
}

// One fixture serves all rows, since nothing is submitted. Deleting FOH counts traces 1 and 2,
// deleting Main L counts 1 and 3, and a missing trace gives an empty name, not a failure. Proposed
// names carry the next number: three sources give "Source 4", and traces at two positions give
// "Position 3".
TEST(NamePrompt, TitlesAndInitialTextFollowTheProject) {
  PromptFixture f;
  // The Wing prompt starts from the address kept in the preferences, so one is stored before the
  // faces are compared.
  f.cells.shared.prefs.write([](auto& p) { p.wing_ip = "10.0.0.5"; });
  struct Case {
    Prompt prompt;
    PromptFace face;
  };
  const Case cases[] = {
      {prompt::NewPosition{}, {"New position", "Position 3"}},
      {prompt::RenamePosition{"FOH"}, {"Rename position", "FOH"}},
      {prompt::DeletePosition{"FOH"}, {"Delete FOH and its 2 traces?", ""}},
      {prompt::DeletePosition{"Empty"}, {"Delete Empty and its 0 traces?", ""}},
      {prompt::NewSource{}, {"New source", "Source 4"}},
      {prompt::RenameSource{"Sub"}, {"Rename source", "Sub"}},
      {prompt::DeleteSource{"Main L"}, {"Delete Main L and its 2 traces?", ""}},
      {prompt::Capture{}, {"Capture", ""}},
      {prompt::RenameTrace{3}, {"Rename trace", "Main L 2"}},
      {prompt::RenameTrace{9}, {"Rename trace", ""}},
      {prompt::DeleteTrace{2}, {"Delete Sub?", ""}},
      {prompt::DeleteTrace{9}, {"Delete ?", ""}},
      {prompt::SendToWing{"bus 1"}, {"Send Main L to Wing", "10.0.0.5"}},
      {prompt::SaveAs{}, {"Save project as", "Gig"}},
      {prompt::RenameProject{"Rehearsal"}, {"Rename project", "Rehearsal"}},
      {prompt::DeleteProject{"Rehearsal"}, {"Delete the project Rehearsal?", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prompt_face(f.cells.shared, f.cells.design, c.prompt), c.face) << c.face.title;
  // FOH is still the current position, yet the proposal drops to "Position 1": the number follows
  // the positions that have traces, not the current one.
  f.cells.shared.engine.traces.set({});
  EXPECT_EQ(prompt_face(f.cells.shared, f.cells.design, prompt::NewPosition{}).value, "Position 1");
  // Positions come in the order they first appear, once each: B, A, then B again is skipped. The
  // current position C has no trace and is added at the end.
  EXPECT_EQ(
      prompt_positions({trace(1, "a", "s", "B"), trace(2, "b", "s", "A"), trace(3, "c", "s", "B")}, "C"),
      (std::vector<std::string>{"B", "A", "C"}));
}

// Capturing takes two steps: Snap goes out when the card opens, so the engine holds the
// measurement while the user types, and Store goes out on OK. The test walks through a first
// capture with no sources, then one into a known source at a new position.
TEST(Capture, ARunningMeasurementBecomesATraceOfASourceAtAPosition) {
  PromptFixture f;
  f.cells.shared.engine.sources.set({});
  f.cells.shared.engine.traces.set({});
  f.cells.shared.engine.position.set("Position 1");
  f.in_window([&] { snap_and_capture(f.cells.shared, f.cells.view, f.cells.dialogs); });
  EXPECT_TRUE(f.commands().empty()) << "nothing without a run";
  EXPECT_FALSE(f.cells.dialogs.prompt.peek());

  f.cells.view.live.update([](auto& s) { s.running = true; });
  f.in_window([&] { snap_and_capture(f.cells.shared, f.cells.view, f.cells.dialogs); });
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{cmd::Snap{}}));
  // With no sources to choose from, the card starts in new-source mode, the first flag, with an
  // empty source. The second flag is the same for a new position.
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), std::optional<Prompt>(prompt::Capture{"", "Position 1", true, false}));
  EXPECT_EQ(f.text_of("alert-title label"), "Capture");
  EXPECT_TRUE(f.find_class("alert-card vertical kv-dialog"));

  // The text given here is the trace's name. A name alone is not enough: without a source nothing
  // is sent and the card stays open.
  f.in_window([&] {
    submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, "Take");
  });
  EXPECT_TRUE(f.commands().empty()) << "no source yet";
  EXPECT_TRUE(f.cells.dialogs.prompt.peek());

  // Typing a new source name goes through the row into the prompt.
  const auto field = f.h.doc.find("placeholder", "New source name");
  ASSERT_TRUE(field);
  f.h.fire(*field, "input", {{"value", "Main L"}});
  EXPECT_EQ(f.cells.dialogs.prompt.peek(),
            std::optional<Prompt>(prompt::Capture{"Main L", "Position 1", true, false}));
  f.in_window([&] {
    submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, "");
  });
  // AddSource has to go before Store, or the engine would be asked to store into a source it does
  // not have yet. An empty trace name is allowed here, unlike in the prompts that name something.
  EXPECT_EQ(f.commands(),
            (std::vector<proto::Command>{cmd::Edit{ed::AddSource{"Main L"}}, cmd::Store{"Main L", ""}}));
  EXPECT_FALSE(f.cells.dialogs.prompt.peek());
  EXPECT_TRUE(f.cells.design.select_new_trace.peek());
  EXPECT_EQ(f.cells.design.design_source.peek(), "Main L");

  // The next capture proposes the same source, and a new position is moved to first.
  f.cells.shared.engine.sources.set({"Main L"});
  // No engine answers the queue, so the test itself puts in the source and trace that the commands
  // above would have produced.
  f.cells.shared.engine.traces.set({trace(1, "Main L", "Main L", "Position 1")});
  f.in_window([&] { snap_and_capture(f.cells.shared, f.cells.view, f.cells.dialogs); });
  EXPECT_EQ(f.cells.dialogs.prompt.peek(),
            std::optional<Prompt>(prompt::Capture{"Main L", "Position 1", false, false}));
  // Throws away the Snap sent by the capture just above, so that the next comparison sees only the
  // submit.
  f.commands();
  f.open(prompt::Capture{" Main L ", " Position 2 ", false, true});
  f.in_window([&] {
    submit_prompt(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, " Far ");
  });
  // The spaces around all three texts are gone, and the position edit comes before Store so that
  // the trace lands at Position 2. The source is not marked new, so no AddSource is sent.
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{cmd::Edit{ed::Position{"Position 2"}},
                                                       cmd::Store{"Main L", "Far"}}));
}

// The order of choice is the last captured source if it still exists, then the first source in the
// list without a trace at the current position, then the first of all. With "Gone" deleted, Main L
// is passed over for its trace at FOH and Main R is proposed.
TEST(Capture, TheProposedSourceFollowsTheLastCaptureWhileItExists) {
  struct Case {
    const char* what;
    std::optional<std::string> last;
    std::vector<std::string> sources;
    std::string proposed;
  };
  // At FOH the fixture's project has traces of Main L and Sub.
  const Case cases[] = {
      {"the last capture's source", "Sub", {"Main L", "Main R", "Sub"}, "Sub"},
      {"a deleted one gives the first without a trace here", "Gone", {"Main L", "Main R", "Sub"}, "Main R"},
      {"none captured yet", std::nullopt, {"Main L", "Main R", "Sub"}, "Main R"},
      {"all measured here gives the first", std::nullopt, {"Sub", "Main L"}, "Sub"},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    // Without a run no card opens, and the prompt read below would be empty.
    f.cells.view.live.update([](auto& s) { s.running = true; });
    f.cells.shared.engine.sources.set(c.sources);
    f.cells.dialogs.last_capture_source.set(c.last);
    f.in_window([&] { snap_and_capture(f.cells.shared, f.cells.view, f.cells.dialogs); });
    EXPECT_EQ(std::get<prompt::Capture>(*f.cells.dialogs.prompt.peek()).source, c.proposed) << c.what;
  }
}

// A held measurement is given up exactly once when its card is dismissed or replaced by another
// kind of prompt, and the wish to select the new trace goes with it. Where no Discard is expected,
// that wish has to survive.
TEST(Capture, ClosingTheCardWithoutStoringDiscardsTheHeldMeasurement) {
  struct Case {
    const char* what;
    std::function<void(PromptFixture&)> close;
    std::vector<proto::Command> sent;
  };
  const Case cases[] = {
      {"escape",
       [](PromptFixture& f) {
         f.in_window([&] {
           handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs,
                      f.cells.panes, {{"type", "keydown"}, {"code", "Escape"}});
         });
       },
       {cmd::Discard{}}},
      {"the backdrop",
       [](PromptFixture& f) { f.h.fire(*f.find_class("alert-background"), "mousedown"); },
       {cmd::Discard{}}},
      {"a rename opened over it",
       [](PromptFixture& f) { f.open(prompt::RenameSource{"Sub"}); },
       {cmd::Discard{}}},
      {"stored elsewhere: the pending flag falls",
       [](PromptFixture& f) {
         // Emptying the cell alone sends nothing, so the Discard on Escape and on the backdrop
         // comes from their own handlers. A capture that has already been stored can therefore be
         // closed this way without a stray Discard.
         f.cells.dialogs.prompt.set(std::nullopt);  // as the run-state effect closes it
         f.h.settle();
       },
       {}},
      {"a new capture over it",
       [](PromptFixture& f) {
         // Another capture takes the first one's place, so there is still a card for a held
         // measurement and nothing is discarded.
         f.open(prompt::Capture{"Sub", "FOH"});
       },
       {}},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    // Set beforehand so that a dismissal can be seen to clear it; left false, the check after
    // closing could not tell the cases apart.
    f.cells.design.select_new_trace.set(true);
    f.open(prompt::Capture{"Main L", "FOH"});
    c.close(f);
    EXPECT_EQ(f.commands(), c.sent) << c.what;
    EXPECT_EQ(f.cells.design.select_new_trace.peek(), c.sent.empty()) << c.what;
  }
  // The backdrop closes on mousedown, so a press on the title must not be taken for one on the
  // backdrop.
  PromptFixture f;
  f.open(prompt::Capture{"Main L", "FOH"});
  f.h.fire(*f.find_class("alert-title label"), "mousedown");
  EXPECT_TRUE(f.cells.dialogs.prompt.peek()) << "a press inside the card keeps it";
}

// The window's key handler confirms a prompt on Enter only if it has no text field. With a field,
// Enter belongs to the field, which submits what was typed, and Space must stay a character there
// and not start a run.
TEST(NamePrompt, KeysConfirmDeletionsOnlyAndNothingElseGetsThrough) {
  struct Case {
    const char* what;
    Prompt prompt;
    const char* code;
    std::vector<proto::Command> sent;
    bool stays_open;
  };
  const Case cases[] = {
      {"enter deletes a trace", prompt::DeleteTrace{3}, "Enter", edit(ed::DeleteTrace{3}), false},
      {"enter leaves a rename to its field", prompt::RenamePosition{"FOH"}, "Enter", {}, true},
      {"space is not a run", prompt::RenamePosition{"FOH"}, "Space", {}, true},
      {"escape cancels a rename", prompt::RenamePosition{"FOH"}, "Escape", {}, false},
  };
  for (const auto& c : cases) {
    PromptFixture f;
    f.open(c.prompt);
    f.in_window([&] {
      handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
                 {{"type", "keydown"}, {"code", c.code}});
    });
    EXPECT_EQ(f.commands(), c.sent) << c.what;
    EXPECT_EQ(f.cells.dialogs.prompt.peek().has_value(), c.stays_open) << c.what;
  }
}

// Both rename prompts have the same card and field, so the typed text has to be tied to the item
// asked about: "Left", typed for Main L, must not turn up as the new name of Main R.
TEST(NamePrompt, TheCardKeepsWhatWasTypedUntilAnotherItemIsAskedAbout) {
  PromptFixture f;
  f.open(prompt::RenameSource{"Sub"});
  auto field = f.h.doc.find("class", "fill");
  ASSERT_TRUE(field);
  EXPECT_TRUE(f.offered(*field, "Sub"));
  f.h.fire(*field, "input", {{"value", "Subs"}});
  // The field goes by "key", where the window's handler is given "code". isComposing is false
  // because Enter during an input method's composition belongs to the composition and is no
  // submit.
  f.h.fire(*field, "keydown", {{"key", "Enter"}, {"isComposing", false}});
  EXPECT_EQ(f.commands(), edit(ed::RenameSource{"Sub", "Subs"}));

  f.open(prompt::RenameSource{"Main L"});
  field = f.h.doc.find("class", "fill");
  f.h.fire(*field, "input", {{"value", "Left"}});
  f.open(prompt::RenameSource{"Main R"});
  // The field is looked up again after each open, as the new prompt may have been given a new
  // element.
  field = f.h.doc.find("class", "fill");
  EXPECT_TRUE(f.offered(*field, "Main R")) << "another item starts from its own name";
  f.open(prompt::DeleteSource{"Main R"});
  EXPECT_FALSE(f.h.doc.find("class", "fill")) << "a confirmation has no field";
  EXPECT_TRUE(f.find_class("alert-button-danger"));
}

}  // namespace
