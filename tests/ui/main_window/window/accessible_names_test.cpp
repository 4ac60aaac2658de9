// What screen readers are given for the window's buttons, fields, tabs and overlays, without a
// display: the toolbar, the left pane with traces, the right pane's three tabs, the prompts and
// dialogs, drawn from a connected window's cells. A button whose icon is all it shows carries a
// name; a toggle tells whether it is on; every field is named; the tabs tell which is open; an
// overlay is a modal dialog named by its title, and the window behind it is inert.
#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/design/alignment.hpp"
#include "src/ui/main_window/design/project_values.hpp"
#include "src/ui/main_window/design/zone_edits.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/dialogs/find_delay_dialog.hpp"
#include "src/ui/main_window/dialogs/message_dialog.hpp"
#include "src/ui/main_window/dialogs/prompt_slot.hpp"
#include "src/ui/main_window/left_pane/left_lists.hpp"
#include "src/ui/main_window/plot/live_values.hpp"
#include "src/ui/main_window/right_pane/config/device_choices.hpp"
#include "src/ui/main_window/right_pane/remote/remote_card.hpp"
#include "src/ui/main_window/toolbar/toolbar.hpp"
#include "src/ui/main_window/window/panes.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
using engine::settings::EngineSettings;

engine::trace::Trace trace_at(std::uint32_t id, std::string name, std::string position, bool visible) {
  engine::trace::Trace t;
  t.id = id;
  t.name = name;
  t.source = std::move(name);
  t.position = std::move(position);
  t.visible = visible;
  return t;
}

struct NamesFixture : CellsFixture {
  test_support::TempFolder config{"accessible-names"};
  NamesFixture() {
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    link(ui::link::link_state::Connected{7});
    cells.shared.engine.sources.set({"Main L", "Main R"});
    cells.shared.engine.traces.set({trace_at(11, "Main L", "FOH", true), trace_at(12, "Main R", "FOH", false)});
    cells.shared.engine.position.set("FOH");
  }
};

constexpr std::uint64_t CONFIG_TAB = 0;

NamesFixture* fixture = nullptr;
vdom::Node window_parts() {
  auto& f = *fixture;
  RenderValues v = render_values(f.cells.shared.engine.settings.get(&EngineSettings::view), f.cells.shared.engine.link(),
                                 f.cells.shared.prefs.read(), false);
  add_device_choices(v, f.cells.shared.engine.settings.read(), f.cells.shared.engine.inputs(), f.cells.shared.engine.outputs());
  const LiveValues lv = live_values(f.cells.shared, f.cells.view, f.cells.design);
  const ProjectValues pv = project_values(f.cells.shared, f.cells.design, f.cells.tools, f.cells.panes);
  const PromptCallbacks prompts =
      use_prompt_callbacks(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs);
  const auto& dialog = f.cells.dialogs.dialog();
  return vdom::fragment({dialog ? vdom::component(message_dialog, MessageDialogProps{*dialog, {}, {}, {}})
                                : vdom::placeholder(),
                         prompt_slot(f.cells.shared, f.cells.design, f.cells.dialogs, prompts),
                         toolbar_left(f.cells.shared, v),
                         transport(f.cells.shared, f.cells.view, f.cells.dialogs, v, lv),
                         toolbar_right(f.cells.shared, f.cells.design, v, lv), left_pane(f.cells, v, pv),
                         right_pane(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools,
                                    f.cells.dialogs, f.cells.panes, f.cells.remote, v, pv)});
}

struct Button {
  std::string attributes;
  std::string content;
};

std::vector<Button> buttons(const std::string& html) {
  static const std::regex button("<button([^>]*)>(.*?)</button>");
  std::vector<Button> found;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), button); it != std::sregex_iterator(); ++it)
    found.push_back({(*it)[1], (*it)[2]});
  return found;
}

std::string attribute(const std::string& attributes, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(attributes, m, std::regex(" " + name + "=\"([^\"]*)\""))) return "<none>";
  return m[1];
}
std::string attribute(const Button& b, const std::string& name) { return attribute(b.attributes, name); }

// The attributes of every element with `tag`.
std::vector<std::string> elements(const std::string& html, const std::string& tag) {
  const std::regex element("<" + tag + "( [^>]*)?>");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

// The names of the page's fields, which fail the test when one has none.
std::vector<std::string> field_names(const std::string& html) {
  std::vector<std::string> names;
  for (const auto& field : elements(html, "input")) {
    const std::string name = attribute(field, "aria-label");
    EXPECT_NE(name, "<none>") << "<input" << field << ">";
    EXPECT_NE(name, "") << "<input" << field << ">";
    names.push_back(name);
  }
  return names;
}

bool has(const std::vector<std::string>& all, const std::string& one) {
  return std::ranges::find(all, one) != all.end();
}

TEST(AccessibleNames, EveryButtonWithoutALabelIsNamedAndTogglesTellTheirState) {
  NamesFixture f;
  fixture = &f;
  vdom::TestHarness h(vdom::component(window_parts));
  h.settle();
  const auto all = buttons(h.html());
  ASSERT_GT(all.size(), 20u) << h.html();
  std::vector<std::string> names;
  int shown_on = 0;
  for (const auto& b : all) {
    // Text of its own, in a label box or bare, names a button.
    const bool labelled = !std::regex_replace(b.content, std::regex("<[^>]*>|\\s"), "").empty();
    const std::string name = attribute(b, "aria-label");
    if (!labelled) {
      EXPECT_NE(name, "<none>") << "<button" << b.attributes << ">" << b.content;
    }
    EXPECT_NE(name, "") << "<button" << b.attributes << ">";
    // A button drawn as on is a toggle, and says so; the run button only looks on while it
    // runs, and its name changes instead.
    const bool drawn_on = std::regex_search(b.attributes, std::regex("class=\"[^\"]*\\btoggled\\b"));
    if (drawn_on && name != "Stop (Space)") {
      EXPECT_EQ(attribute(b, "aria-pressed"), "true") << "<button" << b.attributes << ">" << b.content;
      ++shown_on;
    }
    names.push_back(name);
  }
  EXPECT_GT(shown_on, 2) << "too few buttons drawn as on to tell anything";

  // The icon buttons by their hints, the steppers' arrows by theirs; toggles with their state.
  struct Case {
    std::string name;
    std::string pressed;  // "<none>": not a toggle
  };
  const Case cases[] = {
      {"Run (Space)", "<none>"},
      {"Find delay: re-measure the mic delay against the reference (D)", "<none>"},
      {"Toggle dark mode (Ctrl+V)", "<none>"},
      {"SPL view: level in Z, A and C, LAeq, RTA and spectrogram; mic only, the measurement stops (S)",
       "false"},
      {"Main L: Delete", "<none>"},
      {"Delay ms: Decrease", "<none>"},
      {"Delay ms: Increase", "<none>"},
  };
  for (const auto& c : cases) {
    const auto at = std::ranges::find(names, c.name);
    ASSERT_NE(at, names.end()) << c.name;
    EXPECT_EQ(attribute(all[std::size_t(at - names.begin())], "aria-pressed"), c.pressed) << c.name;
  }
  // The eyes of the two traces: the shown one pressed, the hidden one not.
  std::vector<std::string> eyes;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (names[i].ends_with(": Show")) eyes.push_back(names[i] + "=" + attribute(all[i], "aria-pressed"));
  EXPECT_EQ(eyes, (std::vector<std::string>{"Main L: Show=true", "Main R: Show=false"}));
  fixture = nullptr;
}

TEST(AccessibleNames, EveryFieldOfEveryTabAndPromptIsNamedByWhatStandsBesideIt) {
  NamesFixture f;
  fixture = &f;
  vdom::TestHarness h(vdom::component(window_parts));
  h.settle();
  // The right pane's tabs, each with its cards; the rows of a card whose fields share their row
  // label with other cards or rows say whose they are.
  struct Tab {
    std::uint64_t tab;
    std::vector<std::string> names;
  };
  const Tab tabs[] = {
      {CONFIG_TAB, {"Delay ms"}},
      {ALIGN_TAB,
       {"Main L Gain dB", "Main L Delay ms", "Main L HP Hz", "Main L LP Hz", "Main R Gain dB", "Main R LP Hz"}},
      {EQ_TAB, {"Band 1 Hz", "Band 1 dB", "Band 6 Hz", "Band 6 dB", "Low dB", "Low Knee Hz", "High dB"}},
  };
  for (const auto& tab : tabs) {
    f.in_window([&] { f.cells.panes.right_tab.set(tab.tab); });
    h.settle();
    const auto names = field_names(h.html());
    EXPECT_GT(names.size(), tab.names.size()) << "tab " << tab.tab;
    for (const auto& name : tab.names) EXPECT_TRUE(has(names, name)) << "tab " << tab.tab << ": " << name;
  }
  // The EQ band's type list and Q field, by the band and the column's head.
  const auto eq_buttons = buttons(h.html());
  EXPECT_TRUE(std::ranges::any_of(
      eq_buttons, [](const Button& b) { return attribute(b, "aria-label") == "Band 2 Type: PK"; }))
      << h.html();

  // Each prompt's field by the prompt's title; the capture card's by their rows' labels.
  struct PromptCase {
    Prompt prompt;
    std::vector<std::string> names;
  };
  const PromptCase prompts[] = {
      {prompt::RenameTrace{11}, {"Rename trace"}},
      {prompt::SaveAs{}, {"Save project as"}},
      {prompt::NewSource{}, {"New source"}},
      {prompt::Capture{"", "FOH", true, false}, {"Source", "Name"}},
  };
  for (const auto& c : prompts) {
    f.in_window([&] { f.cells.dialogs.prompt.set(c.prompt); });
    h.settle();
    const auto names = field_names(h.html());
    for (const auto& name : c.names) EXPECT_TRUE(has(names, name)) << name << "\n" << h.html();
  }
  fixture = nullptr;
}

// The pressed state of the button that screen readers name `name` ("<none>" for a plain button);
// "<missing>" when no button has the name. A button without a name of its own is named by its text.
std::string pressed_of(const std::string& html, const std::string& name) {
  for (const auto& b : buttons(html)) {
    const std::string own = attribute(b, "aria-label");
    const std::string text = std::regex_replace(b.content, std::regex("<[^>]*>"), "");
    if (own == name || (own == "<none>" && text == name)) return attribute(b, "aria-pressed");
  }
  return "<missing>";
}

TEST(AccessibleNames, ButtonsSayWhoseTheyAreAndOnlyTogglesTellAState) {
  NamesFixture f;
  fixture = &f;
  f.in_window([&] {
    auto& settings = f.cells.shared.engine.settings;
    settings.set(&EngineSettings::find_on_start, true);
    settings.set(&EngineSettings::stop_on_capture, false);
    settings.set(&EngineSettings::out_device, std::string("Virtual:out"));
    settings.set(&EngineSettings::out_channels, std::vector<std::uint64_t>{1});
    engine::design::Design design;
    auto main_l = engine::design::Source::make("Main L");
    main_l.hp.on = true;
    main_l.zones = {new_zone("FOH"), new_zone("FOH")};
    design.sources = {main_l};
    f.cells.shared.engine.design.set(design);
  });
  vdom::TestHarness h(vdom::component(window_parts));
  h.settle();
  // Per tab, or with a prompt open: each button by the name a screen reader reads and whether it
  // is a toggle ("true" or "false") or a plain button ("<none>").
  struct Named {
    std::string name;
    std::string pressed;
  };
  struct Case {
    std::function<void()> open;
    std::vector<Named> named;
    std::vector<std::string> groups;  // cards and panels that screen readers read as named groups
  };
  const Case cases[] = {
      {[&] { f.cells.panes.right_tab.set(CONFIG_TAB); },
       {{"Find on start: On", "true"},
        {"Save stops: Off", "false"},
        {"Mic polarity: Normal", "false"},
        {"UI size: Tiny", "true"},
        {"UI size: Normal", "false"},
        {"Reflections: On", "true"},
        {"Offset dB: Increase", "<none>"},
        {"Delay ms: Decrease", "<none>"},
        {"Delay ms: Increase", "<none>"},
        {"Latency ms: Increase", "<none>"},
        {"Ch 1 Tick", "false"},
        {"Ch 2 Tick", "true"}},
       {"Input", "Measurement", "Readout", "Generator", "Engine", "Display"}},
      {[&] { f.cells.panes.right_tab.set(ALIGN_TAB); },
       {{"Main L HP", "true"},
        {"Main L LP", "false"},
        {"Main R HP", "false"},
        {"Main L Polarity: Normal", "false"},
        {"Main R Polarity: Normal", "false"},
        {"Main L Gain dB: Decrease", "<none>"},
        {"Main R HP Hz: Increase", "<none>"}},
       {"Main L", "Main R"}},
      {[&] { open_alignment(f.cells.shared, f.cells.view, f.cells.tools, "Main L"); },
       {{"to: Main R", "<none>"}, {"Cancel", "<none>"}, {"Accept", "<none>"}},
       {"Main L", "Align Main L", "Main R"}},
      {[&] { f.cells.panes.right_tab.set(EQ_TAB); },
       {{"Band 1", "false"},
        {"Band 6", "false"},
        {"EQ: On", "true"},
        {"Shaping: On", "false"},
        {"Shaping: Reset", "<none>"},
        {"Move: Gains", "true"},
        {"Band 3 Hz: Increase", "<none>"},
        {"Zone 1 Position: FOH", "<none>"},
        {"Zone 2 Position: FOH", "<none>"},
        {"Zone 2: Remove", "<none>"},
        {"Zone 1 Air %: Air", "false"},
        {"Zone 2 Throw m: Auto", "true"},
        {"Zone 2 Air %: Increase", "<none>"},
        {"Parts: HP", "true"}},
       {"Fit", "EQ", "Shaping", "Zones", "Export"}},
      {[&] {
         f.cells.dialogs.prompt.set(Prompt{prompt::Capture{"Main L", "FOH", false, false}});
       },
       {{"Source: Main L", "<none>"}, {"Position: FOH", "<none>"}},
       {}},
      {[&] { f.cells.dialogs.prompt.set(Prompt{prompt::SendToWing{"bus 1"}}); },
       {{"Target: bus 1", "<none>"}},
       {}},
  };
  for (const auto& c : cases) {
    f.in_window(c.open);
    h.settle();
    const std::string html = h.html();
    for (const auto& n : c.named) EXPECT_EQ(pressed_of(html, n.name), n.pressed) << n.name;
    std::vector<std::string> groups;
    for (const auto& div : elements(html, "div"))
      if (attribute(div, "role") == "group") groups.push_back(attribute(div, "aria-label"));
    for (const auto& group : c.groups) EXPECT_TRUE(has(groups, group)) << group;
  }
  fixture = nullptr;
}

TEST(AccessibleNames, OverlaysAreModalDialogsNamedByTheirTitlesAndTheWindowBehindIsInert) {
  NamesFixture f;
  fixture = &f;
  vdom::TestHarness h(vdom::component(window_parts));
  h.settle();
  const auto dialogs = [&] {
    std::vector<std::string> names;
    for (const auto& div : elements(h.html(), "div"))
      if (attribute(div, "role") == "dialog") {
        EXPECT_EQ(attribute(div, "aria-modal"), "true") << div;
        names.push_back(attribute(div, "aria-label"));
      }
    return names;
  };
  const auto inert_panes = [&] {
    int n = 0;
    for (const auto& div : elements(h.html(), "div"))
      if (attribute(div, "class").starts_with("kv-sidebar") && attribute(div, "inert") != "<none>") ++n;
    return n;
  };
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(inert_panes(), 0);

  f.in_window([&] { f.cells.dialogs.dialog.set(Dialog{dialog::Info{"Project name", "<p>No.</p>"}}); });
  h.settle();
  EXPECT_EQ(dialogs(), (std::vector<std::string>{"Project name"}));
  EXPECT_EQ(inert_panes(), 2) << "both panes behind the dialog";

  f.in_window([&] {
    f.cells.dialogs.dialog.set(std::nullopt);
    f.cells.dialogs.prompt.set(Prompt{prompt::DeleteTrace{11}});
  });
  h.settle();
  EXPECT_EQ(dialogs(), (std::vector<std::string>{"Delete Main L?"}));
  EXPECT_EQ(inert_panes(), 2) << "both panes behind the prompt";

  f.in_window([&] { f.cells.dialogs.prompt.set(std::nullopt); });
  h.settle();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(inert_panes(), 0);

  // The delay search's card.
  vdom::TestHarness search(vdom::component([] { return find_delay_dialog({}, [] {}, [] {}); }));
  search.settle();
  const auto cards = elements(search.html(), "div");
  EXPECT_TRUE(std::ranges::any_of(cards, [](const std::string& div) {
    return attribute(div, "role") == "dialog" && attribute(div, "aria-modal") == "true" &&
           attribute(div, "aria-label") == "Find delay";
  })) << search.html();
  fixture = nullptr;
}

TEST(AccessibleNames, PaneTabsTellWhichIsOpenAndFoldButtonsWhetherTheirPositionIsOpen) {
  NamesFixture f;
  fixture = &f;
  vdom::TestHarness h(vdom::component(window_parts));
  h.settle();
  // The tabs' selected states, in page order: the left pane's, then the right pane's.
  const auto tabs = [&] {
    std::vector<std::string> states;
    for (const auto& b : buttons(h.html()))
      if (attribute(b, "role") == "tab")
        states.push_back(std::regex_replace(b.content, std::regex("<[^>]*>"), "") + "=" +
                         attribute(b, "aria-selected"));
    return states;
  };
  const auto tab_lists = [&] {
    return std::ranges::count_if(elements(h.html(), "div"),
                                 [](const std::string& div) { return attribute(div, "role") == "tablist"; });
  };
  // The open tabs' contents: the left pane's a list of rows, the right pane's a panel of cards.
  const auto panels = [&] {
    std::vector<std::string> names;
    for (const auto& div : elements(h.html(), "div"))
      if (attribute(div, "role") == "tabpanel" || attribute(div, "role") == "list")
        names.push_back(attribute(div, "role") + " " + attribute(div, "aria-label"));
    return names;
  };
  EXPECT_EQ(tabs(), (std::vector<std::string>{"Projects=false", "Positions=true", "Sources=false", "Config=true",
                                              "Align=false", "EQ=false"}));
  EXPECT_EQ(tab_lists(), 2);
  EXPECT_EQ(panels(), (std::vector<std::string>{"list Positions", "tabpanel Config"}));

  f.in_window([&] {
    f.cells.panes.left_tab.set(2);
    f.cells.panes.right_tab.set(ALIGN_TAB);
  });
  h.settle();
  EXPECT_EQ(tabs(), (std::vector<std::string>{"Projects=true", "Positions=false", "Sources=false", "Config=false",
                                              "Align=true", "EQ=false"}));
  EXPECT_EQ(panels(), (std::vector<std::string>{"list Projects", "tabpanel Align"}));

  // On the EQ tab the left pane lists the sources under its one tab.
  f.in_window([&] { f.cells.panes.right_tab.set(EQ_TAB); });
  h.settle();
  EXPECT_EQ(tabs(), (std::vector<std::string>{"Sources=true", "Config=false", "Align=false", "EQ=true"}));
  EXPECT_EQ(tab_lists(), 2);

  // The position FOH's fold button, open and then folded.
  const auto fold = [&] {
    for (const auto& b : buttons(h.html()))
      if (attribute(b, "aria-label") == "FOH: Traces") return attribute(b, "aria-expanded");
    return std::string("<no fold button>");
  };
  f.in_window([&] {
    f.cells.panes.left_tab.set(0);
    f.cells.panes.right_tab.set(CONFIG_TAB);
  });
  h.settle();
  EXPECT_EQ(fold(), "true");
  f.in_window([&] { toggle_folded(f.cells.panes, "FOH"); });
  h.settle();
  EXPECT_EQ(fold(), "false");
  fixture = nullptr;
}

// The left pane's list and its rows, in page order: "[list name]", then each row's name, with
// " (current)" for the current one.
std::vector<std::string> list_rows(const std::string& html) {
  std::vector<std::string> rows;
  for (const auto& div : elements(html, "div")) {
    const std::string role = attribute(div, "role");
    if (role == "list") rows.push_back("[" + attribute(div, "aria-label") + "]");
    if (role == "listitem")
      rows.push_back(attribute(div, "aria-label") +
                     (attribute(div, "aria-current") == "true" ? " (current)" : ""));
  }
  return rows;
}

// Whether the button screen readers name `name` is disabled; "<missing>" when none has the name.
std::string disabled_of(const std::string& html, const std::string& name) {
  for (const auto& b : buttons(html))
    if (attribute(b, "aria-label") == name)
      return std::regex_search(b.attributes, std::regex(" disabled\\b")) ? "disabled" : "enabled";
  return "<missing>";
}

TEST(AccessibleNames, RowsAreItemsOfTheirListNamedByWhatTheyStandForAndTheirButtonsByTheirRow) {
  NamesFixture f;
  fixture = &f;
  f.in_window([&] {
    f.cells.shared.engine.projects.set({"Show A", "Show B"});
    f.cells.shared.engine.file.set(proto::ProjectFile{"Show A", false});
    f.cells.design.selected_trace.set(1);
  });
  vdom::TestHarness h(vdom::component(window_parts));
  h.settle();
  struct Named {
    std::string name;
    std::string pressed;  // as pressed_of reads it
  };
  struct Case {
    std::function<void()> open;
    std::vector<std::string> rows;
    std::vector<Named> named;
  };
  const Case cases[] = {
      {[&] { f.cells.panes.left_tab.set(0); },
       {"[Positions]", "FOH (current)", "Main L", "Main R (current)"},
       {{"FOH: Traces", "<none>"},
        {"FOH: Delete", "<none>"},
        {"Main L: Show", "true"},
        {"Main L: Tick", "true"},
        {"Main L: Delete", "<none>"},
        {"Main R: Show", "false"},
        {"Main R: Delete", "<none>"}}},
      {[&] { f.cells.panes.left_tab.set(1); },
       {"[Sources]", "Main L (current)", "Main R"},
       {{"Main L: Delete", "<none>"}, {"Main R: Delete", "<none>"}}},
      {[&] { f.cells.panes.left_tab.set(2); },
       {"[Projects]", "Show A (current)", "Show B"},
       {{"Show A: Delete", "<none>"}, {"Show B: Delete", "<none>"}}},
      {[&] { f.cells.panes.right_tab.set(EQ_TAB); },
       {"[Sources]", "Main L (current)", "FOH", "Average (current)", "Main R"},
       {{"Main L: Sum", "true"},
        {"Main R: Sum", "false"},
        {"FOH: Show", "true"},
        {"FOH: Tick", "true"},
        {"Average: Show", "true"},
        {"Main R: Delete", "<none>"}}},
  };
  for (const auto& c : cases) {
    f.in_window(c.open);
    h.settle();
    const std::string html = h.html();
    EXPECT_EQ(list_rows(html), c.rows);
    for (const auto& n : c.named) EXPECT_EQ(pressed_of(html, n.name), n.pressed) << n.name;
    // No button of a row is named by its hint alone, which every row of the list shares.
    for (const char* hint : {"Delete this trace", "Show or hide this trace", "Delete this project",
                             "Delete this source and every trace of it", "Fold or unfold this position"})
      EXPECT_EQ(pressed_of(html, hint), "<missing>") << hint;
  }
  // The open project's row keeps its delete button disabled.
  f.in_window([&] {
    f.cells.panes.right_tab.set(CONFIG_TAB);
    f.cells.panes.left_tab.set(2);
  });
  h.settle();
  EXPECT_EQ(disabled_of(h.html(), "Show A: Delete"), "disabled");
  EXPECT_EQ(disabled_of(h.html(), "Show B: Delete"), "enabled");
  // The pinned card's offset stepper, disabled while no level is locked: its arrows too, so that
  // Tab passes them by and screen readers read them as disabled.
  EXPECT_EQ(disabled_of(h.html(), "Offset dB: Decrease"), "disabled");
  EXPECT_EQ(disabled_of(h.html(), "Offset dB: Increase"), "disabled");
  EXPECT_EQ(disabled_of(h.html(), "Delay ms: Increase"), "enabled");
  fixture = nullptr;
}

// The content of the element with `id` (no div of its own inside).
std::string content_of(const std::string& html, const std::string& id) {
  std::smatch m;
  if (!std::regex_search(html, m, std::regex(" id=\"" + id + "\"[^>]*>([\\s\\S]*?)</div>")))
    return "<no " + id + ">";
  return m[1];
}

std::string without_tags(const std::string& html) {
  return std::regex_replace(html, std::regex("<[^>]*>"), "");
}

// What the dialog in `html` is described by: the contents of the elements its description names.
std::vector<std::string> description_of(const std::string& html) {
  std::vector<std::string> texts;
  for (const auto& div : elements(html, "div")) {
    if (attribute(div, "role") != "dialog") continue;
    const std::string ids = attribute(div, "aria-describedby");
    if (ids == "<none>") return {"<no description>"};
    std::istringstream each(ids);
    for (std::string id; each >> id;) texts.push_back(content_of(html, id));
  }
  return texts;
}

TEST(AccessibleNames, TheDelaySearchAndTheUpdateOfferAreDescribedByWhatTheySay) {
  engine::wire::Snapshot live;
  live.found_delay = 240;
  live.found_quality = 151;
  live.sample_rate = 48000;
  live.delay_samples = 480;
  vdom::TestHarness search(vdom::component(
      +[](const engine::wire::Snapshot& l) {
        return find_delay_dialog(
            l, [] {}, [] {});
      },
      live));
  search.settle();
  std::vector<std::string> result;
  for (const auto& line : description_of(search.html())) result.push_back(without_tags(line));
  // Each line a sentence of its own, so a screen reader pauses between them.
  EXPECT_EQ(result,
            (std::vector<std::string>{"Found 5.00 ms (quality 151). Current 10.00 ms, change -5.00 ms."}))
      << search.html();

  api::UpdateInfo info;
  info.version_display = "2030.01.01-0900";
  info.notes = "Faster capture.\n\n- Phase readout keeps two decimals\n- Remote shows its QR code";
  vdom::TestHarness offer(
      vdom::component(message_dialog, MessageDialogProps{dialog::Update{info}, {}, {}, {}}));
  offer.settle();
  const auto described = description_of(offer.html());
  ASSERT_EQ(described.size(), 1u) << offer.html();
  // Screen readers leave a list out of a description: the notes' items stand in it as text.
  EXPECT_EQ(described[0].find("<li"), std::string::npos) << described[0];
  for (const char* said : {"Faster capture.", "Phase readout keeps two decimals", "Remote shows its QR code",
                           "The update is downloaded, checked and saved to your Downloads folder."})
    EXPECT_NE(described[0].find(said), std::string::npos) << said << " not in: " << described[0];
}

TEST(AccessibleNames, TheRemoteAddressIsNamedWithoutTheMarksThatBreakItOnScreen) {
  const std::vector<std::string> addresses{"http://10.1.2.3:27431/#k=ab-cd",
                                           "http://10.1.2.4:27431/#k=ab-cd"};
  vdom::TestHarness h(
      vdom::component(remote_card, RemoteCardProps{addresses, addresses[0], std::string("<svg></svg>"), {}}));
  h.settle();
  const auto all = buttons(h.html());
  const auto at =
      std::ranges::find_if(all, [](const Button& b) { return attribute(b, "aria-haspopup") == "listbox"; });
  ASSERT_NE(at, all.end()) << h.html();
  EXPECT_EQ(attribute(*at, "aria-label"), "Address: http://10.1.2.3:27431/#k=ab-cd");
  // On screen it still breaks only after "/", "#" and "=", and never at the hyphen.
  EXPECT_NE(at->content.find("http://\u200B10.1.2.3:27431/\u200B#\u200Bk=\u200Bab-\u2060cd"),
            std::string::npos)
      << at->content;
}

}  // namespace
