// The left pane without a display: the rows of its three tabs drawn from the mirror, what each
// click and right-click changes or sends, the item menu's entries, and the names each render
// prepares for the pane.
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/design/design.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/lifecycle.hpp"
#include "src/ui/main_window/left_pane/item_menu.hpp"
#include "src/ui/main_window/left_pane/left_eq_list.hpp"
#include "src/ui/main_window/window/panes.hpp"
#include "src/ui/main_window/design/project_values.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::EngineSettings;

// Builds a trace with just these four fields set; the rest keep their defaults. The expected rows
// rely on those defaults being visible and used: a trace from here shows as "eye+ check+" until a
// test changes it.
engine::trace::Trace trace(std::uint32_t id, std::string name, std::string source, std::string position) {
  engine::trace::Trace t;
  t.id = id;
  t.name = std::move(name);
  t.source = std::move(source);
  t.position = std::move(position);
  return t;
}

// A connected window on a project of three sources with traces at two positions; the engine
// stands at a third position without traces. Preferences go to a folder of the test's own.
struct PaneFixture : CellsFixture {
  // A member, so the folder exists by the time the constructor body hands its path to setenv. The
  // base class is already built by then.
  test_support::TempFolder config{"left-pane"};
  PaneFixture() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    link(ls::Connected{7});
    cells.shared.engine.sources.set({"Main L", "Main R", "Sub"});
    // The order and the ids both matter below. Cells such as selected_trace hold a place in this
    // list, while commands and prompts carry the id: "Sub low" is place 1 but id 12. The list also
    // decides the order of positions, FOH before Balcony.
    cells.shared.engine.traces.set({trace(11, "Main L", "Main L", "FOH"), trace(12, "Sub low", "Sub", "FOH"),
                             trace(13, "Main R", "Main R", "Balcony")});
    cells.shared.engine.position.set("Stage");
    cells.shared.engine.projects.set({"Gig", "Rehearsal"});
  }
};

// pane_root takes no arguments, so the fixture it draws from reaches it through this pointer. Pane
// sets and clears it, which allows one live Pane at a time.
PaneFixture* pane_fixture = nullptr;
vdom::Node pane_root() {
  auto& f = *pane_fixture;
  RenderValues v = render_values(f.cells.shared.engine.settings.get(&EngineSettings::view), f.cells.shared.engine.link(),
                                 f.cells.shared.prefs.read(), false);
  // The menu is drawn beside the pane rather than inside it, as the last polarity test needs:
  // hiding the pane must leave an open menu on the page.
  return vdom::fragment(
      {left_pane(f.cells, v, project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes)),
       item_menu(f.cells.shared, f.cells.dialogs, f.cells.panes)});
}

// Every element whose attribute has the value; ids grow as elements are made, so the order is
// the page's order for rows drawn together.
std::vector<vdom::ElementId> all_with(const vdom::TestDocument& doc, const std::string& name,
                                      const std::string& value) {
  // The match is on the whole attribute value, not on one class out of several. "trace c2"
  // therefore misses "trace selected c2", and "folder" finds just the positions that are not
  // current. The tests use this to tell selected rows from the others.
  std::vector<vdom::ElementId> found;
  // Ids can have gaps where elements were removed, so the scan counts the live ones and stops once
  // it has seen as many as the document holds. The upper limit ends the loop should that count
  // never be reached.
  for (vdom::ElementId id = 1, seen = 0; seen < doc.node_count() && id < 1'000'000; ++id) {
    if (!doc.exists(id)) continue;
    ++seen;
    if (doc.attribute(id, name) == value) found.push_back(id);
  }
  return found;
}

struct Pane {
  // h is constructed before this body runs, while pane_fixture is still null, so nothing may
  // render until the pointer is set; settle() then draws the first page. The destructor clears the
  // pointer before h goes, so teardown must not render either.
  explicit Pane(PaneFixture& f) : f(f) {
    pane_fixture = &f;
    h.settle();
  }
  ~Pane() { pane_fixture = nullptr; }

  // One line per row of the list: its class, then its buttons (icon, + toggled, ! disabled)
  // and its texts, in order; a trace's source in brackets.
  std::vector<std::string> rows() {
    const std::string html = h.html();
    std::vector<std::string> lines;
    // Each alternative fills its own groups, and rows() tells them apart by which group matched: 1
    // is a row's class, 2 to 4 a button's class, remaining attributes and icon, 5 and 6 a text's
    // kind and content, 7 a plain icon. A button without an image directly inside it is passed
    // over.
    static const std::regex part(
        R"re(<div class="((?:folder|trace)[^"]*)"[^>]*>|<button class="([^"]*)"([^>]*)><img[^>]*src="/assets/([a-z-]+)-vxh|<span class="(name|source|count)" role="generic">([^<]*)</span>|<div class="icon"><img src="/assets/([a-z-]+)-vxh)re");
    for (std::sregex_iterator it(html.begin(), html.end(), part), end; it != end; ++it) {
      const std::smatch& m = *it;
      if (m[1].matched) {
        // A row's div starts a new line, and what follows is appended to the last line until the
        // next row begins. This relies on the page's order, since the pattern does not look at
        // nesting.
        lines.push_back(m[1]);
        lines.back() += ":";
      } else if (lines.empty()) {
        continue;  // the tab bar's add button
      } else if (m[4].matched) {
        // Both marks can appear on one button: the equalised source's eye is toggled and disabled,
        // giving "eye+!".
        lines.back() += " " + m[4].str() + (m[2].str().find("toggled") != std::string::npos ? "+" : "") +
                        (m[3].str().find(R"( disabled="true")") != std::string::npos ? "!" : "");
      } else if (m[5].matched) {
        if (m[6].length() == 0) continue;  // an empty count
        lines.back() += m[5] == "source" ? " (" + m[6].str() + ")" : " " + m[6].str();
      } else {
        lines.back() += " [" + m[7].str() + "]";
      }
    }
    return lines;
  }
  vdom::ElementId nth(const std::string& attr, const std::string& value, std::size_t n = 0) {
    const auto ids = all_with(h.doc, attr, value);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // A missing element is recorded as a failure and gives 0, which is no element's id in
    // all_with's scan from 1.
    EXPECT_LT(n, ids.size()) << attr << "=" << value;
    return n < ids.size() ? ids[n] : 0;
  }
  void click(const std::string& attr, const std::string& value, std::size_t n = 0) {
    // Tests read rows() straight after a click with no settle() between, so fire has to leave the
    // page rendered. Cells written directly are followed by settle() where the page is read next.
    h.fire(nth(attr, value, n), "click");
  }
  bool right_click(const std::string& attr, const std::string& value, std::size_t n = 0) {
    // The result of fire is passed on because ItemMenu checks it to see that the page's own menu
    // is held back. The same test expects these coordinates as the menu's place, Point(40, 90).
    return h.fire(nth(attr, value, n), "contextmenu", {{"clientX", 40.0}, {"clientY", 90.0}});
  }
  // The open item menu's entries.
  std::vector<std::string> menu() {
    std::vector<std::string> labels;
    for (auto id : all_with(h.doc, "class", "label")) labels.push_back(h.doc.text(id));
    return labels;
  }

  PaneFixture& f;
  vdom::TestHarness h{vdom::component(pane_root)};
};

proto::Command edit(proto::Edit e) { return proto::command::Edit{std::move(e)}; }
// The expected form of a trace change as sent to the engine: the trace's id with one new value,
// not a toggle.
proto::Command trace_edit(std::uint32_t id, proto::TraceSet set) {
  return edit(proto::edits::Trace{id, std::move(set)});
}

TEST(LeftPane, PositionsListTheirTracesInColourUnlessFolded) {
  PaneFixture f;
  // Place 2 is "Main R", the one trace at Balcony, so its row alone should lose both marks.
  f.cells.shared.engine.traces.update([](auto& t) {
    t[2].visible = false;
    t[2].used = false;
  });
  Pane p(f);
  // The colour is the source's place in the project's sources, not the row's place: Sub is third
  // there, so its trace is c2 though it is drawn second. The number after a position's name counts
  // its traces.
  EXPECT_EQ(p.rows(), (std::vector<std::string>{
                          "folder: chevron-down FOH 2 x", "trace c0: eye+ check+ Main L x",
                          "trace c2: eye+ check+ Sub low (Sub) x",  // named apart from its source
                          "folder: chevron-down Balcony 1 x", "trace c1: eye-off check Main R x",
                          "folder selected: chevron-down Stage 0 x",  // the engine's, without traces
                      }));

  // Folding hides only the trace rows; names leave the list and come back at its end.
  const std::string fold = "Fold or unfold this position";
  p.click("title", fold, 0);
  p.click("title", fold, 1);
  EXPECT_EQ(f.cells.panes.folded.peek(), (std::vector<std::string>{"FOH", "Balcony"}));
  EXPECT_EQ(p.rows(),
            (std::vector<std::string>{"folder: chevron-right FOH 2 x", "folder: chevron-right Balcony 1 x",
                                      "folder selected: chevron-down Stage 0 x"}));
  // Both clicks hit FOH. From {FOH, Balcony} the first unfolds it and leaves {Balcony}; the second
  // folds it again and appends it, giving {Balcony, FOH}.
  p.click("title", fold, 0);
  p.click("title", fold, 0);
  EXPECT_EQ(f.cells.panes.folded.peek(), (std::vector<std::string>{"Balcony", "FOH"}));

  // A trace of a source the project no longer lists takes the first colour.
  f.cells.shared.engine.sources.set({"Sub"});
  // Unfolded again so that rows 1 and 2 are FOH's traces. Both expect c0 for different reasons:
  // Sub is now at place 0, while Main L is not in the list and falls back to the first colour.
  f.cells.panes.folded.set({});
  p.h.settle();
  EXPECT_EQ(p.rows()[1], "trace c0: eye+ check+ Main L x");
  EXPECT_EQ(p.rows()[2], "trace c0: eye+ check+ Sub low (Sub) x");
  EXPECT_TRUE(f.commands().empty()) << "folding is the window's own";
}

TEST(LeftPane, RowClicksSelectAndMoveWhileTheirButtonsActAlone) {
  PaneFixture f;
  // On before the click, so that the click turning it off can be seen. It is set again before the
  // second click to show that deselecting leaves it alone.
  f.cells.design.predicted.set(true);
  Pane p(f);
  p.click("class", "trace c2");
  // The selection is a place in the traces list, here 1, not the id 12.
  EXPECT_EQ(f.cells.design.selected_trace.peek(), 1u);
  EXPECT_FALSE(f.cells.design.predicted.peek()) << "the stored trace shows instead of Predicted";
  EXPECT_EQ(p.rows()[2], "trace selected c2: eye+ check+ Sub low (Sub) x");
  f.cells.design.predicted.set(true);
  p.click("class", "trace selected c2");
  EXPECT_EQ(f.cells.design.selected_trace.peek(), std::nullopt);
  EXPECT_TRUE(f.cells.design.predicted.peek()) << "letting go leaves Predicted";

  // A row's buttons do their own work only.
  p.click("title", "Delete this trace", 2);
  // The third delete button belongs to "Main R", as FOH's two traces come first. Deleting asks
  // through a prompt holding the id; the command check below shows that no delete has been sent.
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), Prompt(prompt::DeleteTrace{13}));
  p.click("title", "Delete this position and every trace in it", 1);
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), Prompt(prompt::DeletePosition{"Balcony"}));
  p.click("title", "Show or hide this trace", 0);
  p.click("title",
          "Tick: this trace stands for its source in Predicted and the align tools; one per source at a "
          "position",
          2);
  // Still empty after four button clicks, so none of them also counted as a click on the row
  // around it.
  EXPECT_EQ(f.cells.design.selected_trace.peek(), std::nullopt);
  // commands() hands over what was sent since it was last called. The later check can therefore
  // expect the move alone, without these two edits.
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{trace_edit(11, proto::trace_set::Visible{false}),
                                                       trace_edit(13, proto::trace_set::Used{false})}));

  // A position row moves the engine there; the current one sends nothing.
  p.click("class", "folder", 1);
  // The click on Balcony just sends the move; the mirror still says Stage, since nothing here
  // answers. So "folder selected" is Stage, the engine's current position, and clicking it adds no
  // command.
  p.click("class", "folder selected");
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{edit(proto::edits::Position{"Balcony"})}));

  // Without the engine the toggles and the move are dropped.
  f.link(ls::Connecting{});
  p.h.settle();
  EXPECT_NE(p.h.html().find("kv-sidebar offline"), std::string::npos);
  p.click("title", "Show or hide this trace", 0);
  p.click("class", "folder", 1);
  EXPECT_TRUE(f.commands().empty());
}

TEST(LeftPane, TabsSwitchTheListAndTheAddButton) {
  struct Case {
    const char* tab;
    std::uint64_t index;
    const char* hint;
    // Empty where the add button opens no prompt: a new project goes through the dialogs instead,
    // as the project tests show.
    std::optional<Prompt> opens;
  };
  const Case cases[] = {
      {"Sources", 1, "New source: a speaker system you will measure at each position", prompt::NewSource{}},
      {"Positions", 0, "New measurement position; captures go there from now on", prompt::NewPosition{}},
      {"Projects", 2, "New project (Ctrl+N)", std::nullopt},
  };
  for (const Case& c : cases) {
    PaneFixture f;
    // Starts on a tab other than the one under test, so the click has something to change:
    // Positions starts from Projects, the other two from Positions.
    f.cells.panes.left_tab.set(c.index == 0 ? 2 : 0);
    Pane p(f);
    // The active tab's class is "tab-btn active", so this finds the two inactive ones, and the
    // wanted tab is one of them because of the starting tab above.
    for (auto id : all_with(p.h.doc, "class", "tab-btn"))
      if (p.h.doc.text(id) == c.tab) p.h.fire(id, "click");
    EXPECT_EQ(f.cells.panes.left_tab.peek(), c.index) << c.tab;
    const auto active = all_with(p.h.doc, "class", "tab-btn active");
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(p.h.doc.text(active[0]), c.tab);
    p.click("title", c.hint);
    EXPECT_EQ(f.cells.dialogs.prompt.peek(), c.opens) << c.tab;
  }
}

TEST(LeftPane, SourceRowsMarkTheCurrentSourceAndOpenItsEqTab) {
  PaneFixture f;
  f.cells.panes.left_tab.set(1);
  f.cells.design.design_source.set("Removed");  // a stale pick shows the first source
  Pane p(f);
  EXPECT_EQ(p.rows(),
            (std::vector<std::string>{"trace selected c0: [speaker] Main L 1 x",
                                      "trace c1: [speaker] Main R 1 x", "trace c2: [speaker] Sub 1 x"}));
  p.click("title", "Delete this source and every trace of it", 1);
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), Prompt(prompt::DeleteSource{"Main R"}));
  // The delete button's click did not reach the row, which would have opened the EQ tab, number 2.
  EXPECT_EQ(f.cells.panes.right_tab.peek(), 0u);
  p.click("class", "trace c2");
  EXPECT_EQ(f.cells.design.design_source.peek(), "Sub");
  EXPECT_EQ(f.cells.panes.right_tab.peek(), 2u);
  f.cells.panes.right_tab.set(0);  // back from the EQ tab's list of sources
  // Five sources, so that Delay at place 4 goes past the last colour, c3, and wraps to c0. It has
  // no traces, hence the count 0.
  f.cells.shared.engine.sources.set({"Main L", "Main R", "Sub", "Fill", "Delay"});
  p.h.settle();
  EXPECT_EQ(p.rows().back(), "trace c0: [speaker] Delay 0 x") << "four colours, then round again";
}

TEST(LeftPane, ProjectsMarkTheOpenOneAndKeepItFromItsDeleteButton) {
  PaneFixture f;
  f.cells.panes.left_tab.set(2);
  f.cells.shared.engine.file.set(proto::ProjectFile{"", true});
  Pane p(f);
  // A project without a name gets a row of its own above the stored ones, with the dot for unsaved
  // changes and no delete button. Once the file is named Gig, that stored project's row is the
  // selected one and no extra row is drawn.
  EXPECT_EQ(p.rows(), (std::vector<std::string>{"trace selected: [folder] Untitled \u25CF",
                                                "trace: [folder] Gig x", "trace: [folder] Rehearsal x"}));
  f.cells.shared.engine.file.set(proto::ProjectFile{"Gig", false});
  p.h.settle();
  EXPECT_EQ(p.rows(),
            (std::vector<std::string>{"trace selected: [folder] Gig x!", "trace: [folder] Rehearsal x"}));
  f.cells.shared.engine.file.set(proto::ProjectFile{"Gig", true});
  p.h.settle();
  EXPECT_EQ(p.rows()[0], "trace selected: [folder] Gig \u25CF x!");
  EXPECT_EQ(all_with(p.h.doc, "title", "The open project can't be deleted").size(), 1u);
  // Gig's disabled button carries a different title, so the first match is Rehearsal's.
  p.click("title", "Delete this project");
  EXPECT_EQ(f.cells.dialogs.prompt.peek(), Prompt(prompt::DeleteProject{"Rehearsal"}));
}

TEST(LeftPane, ProjectClicksStartTheirFlowsOnlyWithTheEngine) {
  PaneFixture f;
  f.cells.panes.left_tab.set(2);
  f.cells.shared.engine.file.set(proto::ProjectFile{"Gig", false});
  f.link(ls::Connected{1});
  Pane p(f);
  p.click("class", "trace selected");  // the open project ignores clicks
  // The exact class "trace" leaves out the open project, so this is Rehearsal. With no unsaved
  // changes in Gig, Open is sent at once; the next test has unsaved changes and gets a question
  // first.
  p.click("class", "trace", 0);
  p.right_click("class", "trace", 0);
  for (auto id : all_with(p.h.doc, "class", "label"))
    if (p.h.doc.text(id) == "Export…") p.h.fire(id, "click");
  p.h.settle();
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{proto::command::Open{"Rehearsal"},
                                                       proto::command::Export{"Rehearsal"}}));

  f.link(ls::Connecting{});
  p.h.settle();
  for (const char* what : {"row", "add"}) {
    // Cleared on each pass, or the "add" pass could read the dialog left by the "row" pass.
    f.cells.dialogs.dialog.set(std::nullopt);
    if (std::string(what) == "row")
      p.click("class", "trace", 0);
    else
      p.click("title", "New project (Ctrl+N)");
    p.h.settle();
    const auto& shown = f.cells.dialogs.dialog.peek();
    ASSERT_TRUE(shown) << what;
    const auto* info = std::get_if<dialog::Info>(&*shown);
    ASSERT_TRUE(info) << what;
    EXPECT_EQ(info->title, std::string(what) == "row" ? "Open" : "New Project");
    EXPECT_NE(info->html.find("not connected to the engine: try again once it is back"), std::string::npos)
        << info->html;
  }
  EXPECT_TRUE(f.commands().empty());
}

// A project flow the pane started outlives what started it: its question stays open while the EQ
// tab takes the pane or the pane is hidden, and Save still saves.
TEST(LeftPane, NewProjectAskedFromThePaneOutlivesIt) {
  // Two ways for the button that started the flow to leave the page: tab 2 on the right swaps the
  // pane's contents for the EQ list, and the toggle removes the pane.
  const std::pair<const char*, std::function<void(PaneFixture&)>> cases[] = {
      {"EQ tab", [](PaneFixture& f) { f.cells.panes.right_tab.set(2); }},
      {"pane hidden", [](PaneFixture& f) { toggle_left_pane(f.cells.shared); }},
  };
  for (const auto& [what, away] : cases) {
    PaneFixture f;
    f.cells.panes.left_tab.set(2);
    f.cells.shared.engine.file.set(proto::ProjectFile{"Gig", true});
    f.link(ls::Connected{1});
    Pane p(f);
    p.click("title", "New project (Ctrl+N)");
    p.h.settle();
    ASSERT_TRUE(f.cells.dialogs.dialog.peek()) << what;
    ASSERT_TRUE(std::holds_alternative<dialog::UnsavedChanges>(*f.cells.dialogs.dialog.peek())) << what;
    away(f);
    p.h.settle();
    // Makes sure the starting button really is gone before the question is answered; otherwise the
    // case would prove nothing.
    EXPECT_TRUE(all_with(p.h.doc, "title", "New project (Ctrl+N)").empty()) << what;
    answer_dialog(f.cells.dialogs, Answer::Primary);
    p.h.settle();
    // Save alone has been sent at this point, with nothing here to answer it. The project is not
    // replaced before then.
    EXPECT_EQ(f.commands(), (std::vector<proto::Command>{proto::command::Save{}})) << what;
  }
}

// The EQ tab open on Main L, measured 3 dB apart at two positions; Main R only at FOH; Sub
// without traces.
struct EqFixture : PaneFixture {
  EqFixture() { open_on(*this); }
  // Static and taking the base fixture, so that a test built on a plain PaneFixture can switch to
  // the EQ tab too, as RowsKeepTheirElementsWhenTheirListChanges does. It replaces the base's
  // traces and position and leaves its sources.
  static void open_on(PaneFixture& f) {
    using main_window_test::grid_trace;
    f.cells.shared.engine.traces.set({grid_trace("Main L", "FOH", 11), grid_trace("Main R", "FOH", 12),
                                      grid_trace("Main L", "Balcony", 13, -3)});
    f.cells.shared.engine.position.set("FOH");
    f.cells.panes.right_tab.set(2);
    f.cells.design.design_source.set("Main L");
  }
};

const std::string SUM_HINT =
    "Sum this source into Predicted, through its whole strip, at the seat or average picked below";

TEST(LeftPaneEq, TheSourceBeingEqualisedUnfoldsIntoItsSeatsAndTheirAverage) {
  EqFixture f;
  Pane p(f);
  // Levels are relative to the seats' average: with FOH 3 dB above Balcony the middle lies 1.5 dB
  // from each, giving +1.5 and -1.5. Colours count seats on the trace rows and sources on the
  // folder rows, so "trace c1" is Balcony while "folder c1" is Main R.
  const std::vector<std::string> listed{
      "folder selected c0: eye+! [speaker] Main L 2 x", "trace c0: eye+ check+ FOH +1.5 dB",
      "trace c1: eye+ check+ Balcony -1.5 dB",          "trace avg selected: eye+ Average",
      "folder c1: eye-off [speaker] Main R 1 x",        "folder c2: eye-off [speaker] Sub 0 x"};
  EXPECT_EQ(p.rows(), listed);
  const auto tabs = all_with(p.h.doc, "class", "tab-btn active");
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(p.h.doc.text(tabs[0]), "Sources");

  // A seat becomes the only selected row of the group and Predicted comes on, at that seat.
  f.cells.design.selected_trace.set(0);
  p.click("class", "trace c1");
  EXPECT_EQ(f.cells.design.predicted_seat.peek(), "Balcony");
  EXPECT_TRUE(f.cells.design.predicted.peek());
  EXPECT_EQ(f.cells.design.selected_trace.peek(), std::nullopt);
  EXPECT_EQ(p.rows()[2], "trace selected c1: eye+ check+ Balcony -1.5 dB");
  EXPECT_EQ(p.rows()[3], "trace avg: eye+ Average");
  EXPECT_EQ(all_with(p.h.doc, "class", "trace selected c0").size(), 0u);

  // A seat whose position is gone leaves the average selected; clicking it picks the average.
  f.cells.design.predicted_seat.set("Stage");
  p.h.settle();
  EXPECT_EQ(p.rows()[3], "trace avg selected: eye+ Average");
  f.cells.design.predicted_seat.set("FOH");
  f.cells.design.predicted.set(false);
  // Needed before the click: the page still has the row as "trace avg selected" until it is drawn
  // with FOH picked, and the exact match on "trace avg" would find nothing.
  p.h.settle();
  p.click("class", "trace avg");
  EXPECT_EQ(f.cells.design.predicted_seat.peek(), std::nullopt);
  EXPECT_TRUE(f.cells.design.predicted.peek());

  // The seat's and the average's buttons act alone.
  p.click("title", "Show or hide the average of the seats, what Fit works on; Predicted draws it through the "
                   "strip either way");
  // The average's visibility is a cell of the window, so it is missing from the commands below,
  // whereas the seats' buttons change stored traces and are sent by id.
  EXPECT_FALSE(f.cells.design.show_seat_average.peek());
  EXPECT_EQ(p.rows()[3], "trace avg selected: eye-off Average");
  p.click("title", "Show or hide this seat's trace; the average and the fit keep it either way", 1);
  p.click("title", "Tick: this seat is part of the average and the fit, and of Predicted at its position", 0);
  EXPECT_EQ(f.cells.design.predicted_seat.peek(), std::nullopt);
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{trace_edit(13, proto::trace_set::Visible{false}),
                                                       trace_edit(11, proto::trace_set::Used{false})}));

  // While a zone of the source is picked the group is its row alone.
  engine::design::Design design;
  auto strip = engine::design::Source::make("Main L");
  strip.zones = {{.position = "Balcony", .bands = {}, .peq = true, .air = {}}};
  design.sources = {strip};
  f.cells.shared.engine.design.set(design);
  // A place in the zones of the source being equalised, so the design holding that zone is put in
  // the mirror first.
  f.cells.design.selected_zone.set(0);
  p.h.settle();
  EXPECT_EQ(p.rows(), (std::vector<std::string>{"folder selected c0: eye+! [speaker] Main L 2 x",
                                                "folder c1: eye-off [speaker] Main R 1 x",
                                                "folder c2: eye-off [speaker] Sub 0 x"}));
  f.cells.design.selected_zone.set(std::nullopt);

  // Another source's row switches the tools to it; a source without traces has the average alone.
  p.click("class", "folder c2");
  EXPECT_EQ(f.cells.design.design_source.peek(), "Sub");
  EXPECT_EQ(f.cells.panes.right_tab.peek(), 2u);
  // Sub has no seats, so the average follows its row directly. It is "eye-off" because it was
  // hidden earlier in this test and the setting does not belong to one source.
  EXPECT_EQ(p.rows(), (std::vector<std::string>{"folder c0: eye-off [speaker] Main L 2 x",
                                                "folder c1: eye-off [speaker] Main R 1 x",
                                                "folder selected c2: eye+! [speaker] Sub 0 x",
                                                "trace avg selected: eye-off Average"}));
  EXPECT_TRUE(p.right_click("class", "folder c1"));
  EXPECT_EQ(f.cells.panes.item_menu.peek(), Prompt(prompt::RenameSource{"Main R"}));

  // Leaving the EQ tab brings the usual tabs back.
  f.cells.panes.right_tab.set(0);
  p.h.settle();
  // Two, because the third tab has the class "tab-btn active".
  EXPECT_EQ(all_with(p.h.doc, "class", "tab-btn").size(), 2u);
}

TEST(LeftPaneEq, SumButtonsToggleOtherSourcesButNeverTheOneBeingEqualised) {
  EqFixture f;
  Pane p(f);
  p.click("title", "The source being EQ'd is always in Predicted");
  EXPECT_TRUE(f.cells.design.summed_sources.peek().empty()) << "the disabled button does nothing";
  // Main L's disabled button has a title of its own, so SUM_HINT counts the other sources only: 0
  // is Main R and 1 is Sub. Clicking Sub first shows that the list keeps the order of the clicks,
  // not that of the sources.
  p.click("title", SUM_HINT, 1);  // Sub
  p.click("title", SUM_HINT, 0);  // Main R
  EXPECT_EQ(f.cells.design.summed_sources.peek(), (std::vector<std::string>{"Sub", "Main R"}));
  EXPECT_EQ(p.rows()[4], "folder c1: eye+ [speaker] Main R 1 x");
  p.click("title", SUM_HINT, 1);
  EXPECT_EQ(f.cells.design.summed_sources.peek(), (std::vector<std::string>{"Main R"}));
  EXPECT_EQ(p.rows().back(), "folder c2: eye-off [speaker] Sub 0 x");
  EXPECT_EQ(f.cells.design.design_source.peek(), "Main L") << "the button's click stays off the row";

  // The summed source that becomes the one being equalised shows on, whatever the list holds.
  p.click("class", "folder c1");
  // Main R was row 4 while Main L's two seats and average stood above it. With its own group
  // unfolded instead, just Main L's row comes first, so it is row 1.
  EXPECT_EQ(p.rows()[1], "folder selected c1: eye+! [speaker] Main R 1 x");
  EXPECT_EQ(f.cells.design.summed_sources.peek(), (std::vector<std::string>{"Main R"}));
  EXPECT_TRUE(f.commands().empty()) << "summing is the window's own";
}

TEST(LeftPaneEq, SeatLevelsShowSignAndOneDecimalAndADashForNoNumber) {
  // The sign follows the rounded value: -0.04 becomes zero and takes a plus, never "-0.0", while
  // -0.34 keeps its minus as -0.3. 12.96 carries over to 13.0, and NaN gives the dash without a
  // unit.
  const std::pair<float, const char*> cases[] = {
      {1.5f, "+1.5 dB"}, {0.0f, "+0.0 dB"}, {-0.04f, "+0.0 dB"}, {-0.34f, "-0.3 dB"}, {12.96f, "+13.0 dB"},
      {NAN, "\u2013"}};
  for (const auto& [db, text] : cases) EXPECT_EQ(level_text(db), std::string(text)) << db;
}

// A row that moves when its list changes keeps its element, and with it the focus: rows stand for
// their project, position, trace, source or seat, not for their place.
TEST(LeftPane, RowsKeepTheirElementsWhenTheirListChanges) {
  struct Case {
    const char* what;
    std::function<void(PaneFixture&)> before;
    const char* row;  // its name
    std::function<void(PaneFixture&)> change;
  };
  const Case cases[] = {
      {"the unsaved project's row goes once P1 is open",
       [](PaneFixture& f) {
         f.cells.panes.left_tab.set(2);
         f.cells.shared.engine.projects.set({"P1"});
       },
       "P1", [](PaneFixture& f) { f.cells.shared.engine.file.set(proto::ProjectFile{"P1", false}); }},
      {"a trace above goes",
       [](PaneFixture&) {}, "Main R",
       [](PaneFixture& f) { f.cells.shared.engine.traces.update([](auto& t) { t.erase(t.begin()); }); }},
      {"a position above goes",
       [](PaneFixture&) {}, "Balcony",
       [](PaneFixture& f) {
         // Both of FOH's traces go. As the engine stands at Stage, nothing keeps FOH's row and
         // Balcony moves up.
         f.cells.shared.engine.traces.update([](auto& t) { t.erase(t.begin(), t.begin() + 2); });
       }},
      {"a new source sorts above",
       [](PaneFixture& f) { f.cells.panes.left_tab.set(1); }, "Sub",
       [](PaneFixture& f) { f.cells.shared.engine.sources.set({"Delay", "Main L", "Main R", "Sub"}); }},
      {"the EQ tab's source below the equalised one is chosen",
       [](PaneFixture& f) { EqFixture::open_on(f); }, "Main R",
       [](PaneFixture& f) { f.cells.design.design_source.set("Main R"); }},
      {"the EQ tab's seats follow the equalised source",
       [](PaneFixture& f) { EqFixture::open_on(f); }, "Balcony",
       [](PaneFixture& f) { f.cells.shared.engine.traces.update([](auto& t) { t.erase(t.begin()); }); }},
  };
  for (const Case& c : cases) {
    PaneFixture f;
    c.before(f);
    Pane p(f);
    // Ids grow as elements are made, so a row torn down and built again would come back under
    // another id even if it looked the same. Equal ids before and after mean the element was kept.
    const vdom::ElementId before = p.nth("aria-label", c.row);
    c.change(f);
    p.h.settle();
    EXPECT_EQ(p.nth("aria-label", c.row), before) << c.what;
  }
}

TEST(ItemMenu, EntriesFollowTheRowRightClicked) {
  struct Case {
    std::uint64_t tab;
    const char* row_class;
    std::size_t n;
    Prompt target;
    // The delete prompt for the same thing. The menu remembers its target as a rename prompt, and
    // choosing Delete has to turn that into this one.
    Prompt twin;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {0,
       "folder",
       0,
       prompt::RenamePosition{"FOH"},
       prompt::DeletePosition{"FOH"},
       {"Rename", "Delete", "    Flip polarity of every trace here"}},
      {0,
       "trace c2",
       0,
       prompt::RenameTrace{12},
       prompt::DeleteTrace{12},
       {"Rename", "Delete", "    Flip polarity"}},
      {1,
       "trace c1",
       0,
       prompt::RenameSource{"Main R"},
       prompt::DeleteSource{"Main R"},
       {"Rename", "Delete"}},
      {2,
       "trace",
       0,
       prompt::RenameProject{"Rehearsal"},
       prompt::DeleteProject{"Rehearsal"},
       {"Rename", "Delete", "Export…"}},
  };
  for (const Case& c : cases) {
    for (const char* chosen : {"Rename", "Delete"}) {
      // A fresh fixture for each choice, since choosing an entry closes the menu and fills the
      // prompt. Gig is opened below so that the exact class "trace" on the Projects tab means
      // Rehearsal.
      PaneFixture f;
      f.cells.panes.left_tab.set(c.tab);
      f.cells.shared.engine.file.set(proto::ProjectFile{"Gig", false});
      Pane p(f);
      EXPECT_TRUE(p.right_click("class", c.row_class, c.n)) << "the page's own menu stays away";
      EXPECT_EQ(f.cells.panes.item_menu.peek(), c.target);
      EXPECT_EQ(f.cells.panes.item_menu_at.peek(), Point(40, 90));
      EXPECT_EQ(p.menu(), c.entries) << c.row_class;
      for (auto id : all_with(p.h.doc, "class", "label"))
        if (p.h.doc.text(id) == chosen) p.h.fire(id, "click");
      EXPECT_EQ(f.cells.dialogs.prompt.peek(), std::string(chosen) == "Rename" ? c.target : c.twin);
      EXPECT_EQ(f.cells.panes.item_menu_at.peek(), std::nullopt) << "closed after a choice";
      EXPECT_EQ(f.cells.panes.item_menu.peek(), c.target) << "the target stays";
    }
  }
  // A prompt that is not about renaming something has no delete counterpart; Capture stands for
  // that case.
  EXPECT_EQ(delete_twin(prompt::Capture{}), std::nullopt);
}

TEST(ItemMenu, PolarityEntriesFlipATraceOrEveryTraceOfAPositionAlike) {
  PaneFixture f;
  f.cells.shared.engine.traces.update([](auto& t) { t[0].flipped = true; });
  Pane p(f);
  // Returns at the first match, since choosing closes the menu and the remaining ids then belong
  // to entries that are gone. False means no entry had that exact text, including the tick or the
  // leading spaces.
  const auto choose = [&](const std::string& label) {
    for (auto id : all_with(p.h.doc, "class", "label"))
      if (p.h.doc.text(id) == label) return p.h.fire(id, "click"), true;
    return false;
  };
  // Mixed polarities at FOH: every trace there ends flipped.
  p.right_click("class", "folder");
  ASSERT_TRUE(choose("    Flip polarity of every trace here")) << testing::PrintToString(p.menu());
  // Trace 11 is already flipped and is sent true again: the entry sets one value for all instead
  // of toggling each, which would only swap the mix.
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{trace_edit(11, proto::trace_set::Flipped{true}),
                                                       trace_edit(12, proto::trace_set::Flipped{true})}));
  // Plays the engine's answer, as the commands alone do not change the mirror. With both FOH
  // traces flipped, the entry shows its tick and now offers to turn them back.
  f.cells.shared.engine.traces.update([](auto& t) { t[1].flipped = true; });
  p.right_click("class", "folder");
  ASSERT_TRUE(choose("\u2713 Polarity flipped (every trace here)")) << testing::PrintToString(p.menu());
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{trace_edit(11, proto::trace_set::Flipped{false}),
                                                       trace_edit(12, proto::trace_set::Flipped{false})}));
  // A position without traces offers the flip and sends nothing.
  p.right_click("class", "folder selected");
  ASSERT_TRUE(choose("    Flip polarity of every trace here"));
  EXPECT_TRUE(f.commands().empty());

  p.right_click("class", "trace c0");
  ASSERT_TRUE(choose("\u2713 Polarity flipped"));
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{trace_edit(11, proto::trace_set::Flipped{false})}));
  // Without the engine the flip is dropped.
  f.link(ls::Stopped{});
  p.right_click("class", "trace c2");
  ASSERT_TRUE(choose("\u2713 Polarity flipped"));
  EXPECT_TRUE(f.commands().empty());
  // A trace deleted while its menu is open loses the entry, not Rename and Delete.
  p.right_click("class", "trace c2");
  // Place 1 is "Sub low", the trace the open menu is about. Its polarity can no longer be read,
  // while Rename and Delete need just the target the menu holds.
  f.cells.shared.engine.traces.update([](auto& t) { t.erase(t.begin() + 1); });
  p.h.settle();
  EXPECT_EQ(p.menu(), (std::vector<std::string>{"Rename", "Delete"}));
  // Hiding the pane leaves an open menu open.
  f.cells.shared.prefs.set(&engine::settings::Settings::left_pane, false);
  p.h.settle();
  EXPECT_EQ(p.h.doc.find("data-pane", "left"), std::nullopt);
  EXPECT_EQ(p.menu(), (std::vector<std::string>{"Rename", "Delete"}));
}

TEST(ProjectValues, PositionsWithTracesThenTheCurrentOne) {
  struct Case {
    std::vector<std::string> at;  // the traces' positions
    std::string current;
    std::vector<std::string> names;
  };
  // Positions come in the order they first appear among the traces, each once, and the current one
  // is added at the end unless already there. So FOH, Balcony, FOH with Balcony current gives two
  // names, in the traces' order.
  const Case cases[] = {
      {{}, "Position 1", {"Position 1"}},
      {{"FOH", "Balcony", "FOH"}, "Balcony", {"FOH", "Balcony"}},
      {{"FOH", "Balcony"}, "Stage", {"FOH", "Balcony", "Stage"}},
      {{"FOH"}, "foh", {"FOH", "foh"}},  // byte for byte
      {{}, "", {}},  // no engine yet: no position, not a row without a name
      {{"FOH"}, "", {"FOH"}},
  };
  for (const Case& c : cases) {
    std::vector<engine::trace::Trace> traces;
    for (const auto& at : c.at) traces.push_back(trace(1, "t", "s", at));
    EXPECT_EQ(position_names(traces, c.current), c.names) << c.current;
  }
  PaneFixture f;
  f.cells.design.design_source.set("Sub");
  // Called directly, without a page, to check that the chosen source reaches both
  // current_source_name and the strip shown.
  const ProjectValues pv = project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes);
  EXPECT_EQ(pv.position_names, (std::vector<std::string>{"FOH", "Balcony", "Stage"}));
  EXPECT_EQ(pv.source_names, (std::vector<std::string>{"Main L", "Main R", "Sub"}));
  EXPECT_EQ(pv.current_source_name, "Sub");
  EXPECT_EQ(pv.shown_strip.name, "Sub");
}

}  // namespace
