// What a screen reader finds in a real `korvane` window: the window under Xvfb with its own
// session bus and accessibility bus, in a network namespace of the test's own, its engine
// measuring the virtual room, and the window's accessible tree walked through AT-SPI by
// tests/support/accessible_tree.py, as an assistive technology walks it.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "api/client/update/info.hpp"
#include "src/engine/settings/first_run.hpp"
#include "src/engine/settings/preference_file.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/engine/server/engine_process.hpp"
#include "tests/support/display.hpp"
#include "tests/support/engine_shutdown.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/update_service.hpp"
#include "tests/support/x_window.hpp"

namespace {

using namespace std::chrono_literals;
using test_engine::Client;

const std::string TITLE = "Korvane - Untitled";
constexpr auto FIND = 30s;
// A walk of the whole window asks the web process about every element, one bus call each.
constexpr auto READ = 90s;

// One accessible object as the helper prints it.
struct Accessible {
  std::string role;
  std::string name;
  std::string pressed;  // "pressed", "unpressed", or "-" for anything but a toggle button
  std::string text;
  std::string states;  // of "selected", "expanded", "collapsed", "expandable", "focusable", "focused",
                       // comma-separated
  int depth = 0;       // steps below its application
};

std::vector<std::string> split(const std::string& line, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t to; (to = line.find(at, from)) != std::string::npos; from = to + 1)
    parts.push_back(line.substr(from, to - from));
  parts.push_back(line.substr(from));
  return parts;
}

// What the tree walker prints with `arguments`, one object per line.
std::vector<std::string> walker_lines(const std::string& arguments) {
  const std::string command = "timeout 60 /usr/bin/python3 " ACCESSIBLE_TREE + arguments + " 2>/dev/null";
  FILE* walk = ::popen(command.c_str(), "r");
  if (!walk) return {};
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, walk)) out += buffer;
  ::pclose(walk);
  return split(out, '\n');
}

// Every accessible object of every application on the accessibility bus.
std::vector<Accessible> accessible_tree() {
  std::vector<Accessible> tree;
  for (const auto& line : walker_lines("")) {
    const auto f = split(line, '\t');
    if (f.size() == 6) tree.push_back({f[0], f[1], f[2], f[3], f[4], std::stoi(f[5])});
  }
  return tree;
}

// An object with the keyboard focus, and whether it stands in a dialog.
struct Focused {
  std::string role;
  std::string name;
  bool in_dialog = false;
};

// The objects of the page with the keyboard focus: the window, the web view and the page itself,
// which hold the focus whenever anything in them does, are left out.
std::vector<Focused> focused_in_page() {
  std::vector<Focused> found;
  for (const auto& line : walker_lines(" --focused")) {
    const auto f = split(line, '\t');
    if (f.size() != 3 || f[0] == "frame" || f[0] == "filler" || f[0] == "panel" || f[0] == "scroll pane" ||
        f[0] == "document web")
      continue;
    found.push_back({f[0], f[1], f[2] == "in dialog"});
  }
  return found;
}

// Each dialog as a screen reader reads it when it takes the focus: its name, then its description.
std::vector<std::pair<std::string, std::string>> dialogs_read() {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& line : walker_lines(" --dialogs")) {
    const auto f = split(line, '\t');
    if (f.size() == 2) found.emplace_back(f[0], f[1]);
  }
  return found;
}

bool has_state(const Accessible& a, const std::string& state) {
  const auto held = split(a.states, ',');
  return std::ranges::find(held, state) != held.end();
}

// A card of the right pane is a group named by its title; an overlay's card is a dialog.
bool is_card(const Accessible& a) { return (a.role == "panel" && !a.name.empty()) || a.role == "dialog"; }

// The cards' names, in page order.
std::vector<std::string> cards(const std::vector<Accessible>& tree) {
  std::vector<std::string> names;
  for (const auto& a : tree)
    if (is_card(a)) names.push_back(a.name);
  return names;
}

// The focusable objects of a card that another of the same card matches in role and name, which
// a screen reader user cannot tell apart, each as "card: role name".
std::vector<std::string> alike_in_cards(const std::vector<Accessible>& tree) {
  std::vector<std::string> alike;
  for (std::size_t card = 0; card < tree.size(); ++card) {
    if (!is_card(tree[card])) continue;
    std::set<std::pair<std::string, std::string>> seen;
    for (std::size_t i = card + 1; i < tree.size() && tree[i].depth > tree[card].depth; ++i)
      if (has_state(tree[i], "focusable") && !seen.insert({tree[i].role, tree[i].name}).second)
        alike.push_back(tree[card].name + ": " + tree[i].role + " " + tree[i].name);
  }
  return alike;
}

bool has(const std::vector<std::string>& all, const std::string& one) {
  return std::ranges::find(all, one) != all.end();
}

std::string lines(const std::vector<std::string>& all) {
  std::string text;
  for (const auto& one : all) text += one + "\n";
  return text;
}

// Presses the button or tab named `name` through its action, as a screen reader user does.
bool press_button(const std::string& name) {
  const std::string command = "timeout 60 /usr/bin/python3 " ACCESSIBLE_TREE " --press '" + name + "'";
  return std::system(command.c_str()) == 0;
}

const Accessible* find(const std::vector<Accessible>& tree, const std::string& role, const std::string& name) {
  const auto at = std::ranges::find_if(tree, [&](const Accessible& a) { return a.role == role && a.name == name; });
  return at == tree.end() ? nullptr : &*at;
}

// The objects under the first object of `role` named `name`, down to any depth; none when there
// is no such object.
std::vector<Accessible> inside(const std::vector<Accessible>& tree, const std::string& role,
                               const std::string& name) {
  const auto at =
      std::ranges::find_if(tree, [&](const Accessible& a) { return a.role == role && a.name == name; });
  std::vector<Accessible> found;
  if (at == tree.end()) return found;
  for (auto it = at + 1; it != tree.end() && it->depth > at->depth; ++it) found.push_back(*it);
  return found;
}

// The items of a list, each as its name with " (current)" for the current one.
std::vector<std::string> list_items(const std::vector<Accessible>& tree, const std::string& list) {
  std::vector<std::string> items;
  for (const auto& a : inside(tree, "list", list))
    if (a.role == "list item") items.push_back(a.name + (has_state(a, "current") ? " (current)" : ""));
  return items;
}

bool shows_text(const std::vector<Accessible>& tree, const std::string& text) {
  return std::ranges::any_of(tree, [&](const Accessible& a) { return a.text == text || a.name == text; });
}

std::string listing(const std::vector<Accessible>& tree) {
  std::string all;
  for (const auto& a : tree)
    all += a.role + " | " + a.name + " | " + a.pressed + " | " + a.text + " | " + a.states + "\n";
  return all;
}

std::string listing(const std::vector<Focused>& focused) {
  std::string all;
  for (const auto& f : focused) all += f.role + " | " + f.name + (f.in_dialog ? " | in dialog\n" : " | outside\n");
  return all;
}

// The fields a screen reader finds without a name.
std::vector<Accessible> unnamed_fields(const std::vector<Accessible>& tree) {
  std::vector<Accessible> found;
  for (const auto& a : tree)
    if ((a.role == "entry" || a.role == "spin button" || a.role == "password text" || a.role == "slider") &&
        a.name.empty())
      found.push_back(a);
  return found;
}

// The delay the engine measures with, as the status bar writes it; none before a run.
std::optional<std::string> engine_delay_text() {
  auto client = Client::connect(5s);
  if (!client) return std::nullopt;
  for (int i = 0; i < 20; ++i) {
    const auto line = client->line(5s);
    if (!line) return std::nullopt;
    const auto message = proto::parse<proto::ToUi>(*line);
    if (!message) continue;
    const auto* frames = std::get_if<proto::to_ui::Frames>(&*message);
    if (!frames || !frames->frames.transfer) continue;
    const auto& live = *frames->frames.transfer;
    if (live.sample_rate == 0 || live.delay_samples == 0) return std::nullopt;
    return fmt::format("Delay {:.2f} ms", float(live.delay_samples) / float(live.sample_rate) * 1000.0f);
  }
  return std::nullopt;
}

class WindowReader : public testing::Test {
 protected:
  void SetUp() override {
    // First, while the test is single-threaded.
    if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
    ASSERT_EQ(std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1"), 0)
        << "no pyatspi for /usr/bin/python3 (scripts/deps installs python3-pyatspi)";
    ::setenv("XDG_RUNTIME_DIR", config.path.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    // What other window tests turn off: GTK's bridge and WebKit's tree reach the bus.
    ::unsetenv("NO_AT_BRIDGE");
    ::unsetenv("GTK_A11Y");
    ::unsetenv("WAYLAND_DISPLAY");
    display.emplace();
    ASSERT_TRUE(display->ok()) << display->error();
    bus.emplace();
    ASSERT_TRUE(bus->ok()) << bus->error();
    // The accessibility bus, started by the session bus on the first request for its address;
    // WebKit's web process looks for it once, as it starts, so it must be up before the window.
    // It ends with the session bus.
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                          "org.a11y.Bus.GetAddress >/dev/null 2>&1"),
              0)
        << "no accessibility bus (is at-spi2-core installed? scripts/deps installs it)";
    // The room's settings, the pink noise on the reference wire, with the room's 5 ms as the delay.
    const auto folder = api::client::product.config_dir();
    ASSERT_TRUE(folder);
    std::filesystem::create_directories(*folder);
    auto settings = engine::settings::room_settings();
    settings.find_on_start = false;
    settings.delay_ms = 5;
    engine::settings::save_kvn(*folder / "engine.kvn", settings);
  }
  void TearDown() override {
    if (window && window->kill()) test_engine::ended(*window);
    EXPECT_TRUE(test_support::shut_down_engine(500ms)) << "the engine or its supervisor outlived the test";
  }

  // Walks the tree until `found` holds of it; the last tree walked.
  template <class Found>
  std::vector<Accessible> read_until(Found found, std::chrono::milliseconds limit = READ) {
    std::vector<Accessible> tree;
    test_support::eventually([&] { return found(tree = accessible_tree()); }, limit);
    return tree;
  }

  // Presses Run until the run starts, as a user presses again a press lost while the page still
  // loads; the last tree walked.
  std::vector<Accessible> start_run() {
    std::vector<Accessible> tree;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!press_button("Run (Space)")) break;
      tree = read_until([](const auto& t) { return find(t, "push button", "Stop (Space)") != nullptr; }, 20s);
      if (find(tree, "push button", "Stop (Space)")) break;
    }
    return tree;
  }

  test_support::TempFolder config{"korvane-reader"};
  std::optional<test_support::VirtualDisplay> display;
  std::optional<test_support::SessionBus> bus;
  std::optional<test_support::OwnedChild> window;
};

TEST_F(WindowReader, IconButtonsTogglesAndTheStatusReadoutAreRead) {
  window.emplace(test_engine::start(config.path, {}));
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;

  // Icon-only buttons are named by their hints; a toggle tells whether it is on.
  const std::string spl =
      "SPL view: level in Z, A and C, LAeq, RTA and spectrogram; mic only, the measurement stops (S)";
  auto tree = read_until([](const auto& t) { return find(t, "push button", "Run (Space)") != nullptr; });
  ASSERT_TRUE(find(tree, "push button", "Run (Space)")) << listing(tree);
  struct Named {
    const char* role;
    std::string name;
  };
  const Named named[] = {
      {"push button", "Find delay: re-measure the mic delay against the reference (D)"},
      {"push button", "Capture: store the current trace at this position, accumulated if accumulating (Enter)"},
      {"push button", "Toggle dark mode (Ctrl+V)"},
      {"push button", "Show or hide the config pane (E)"},
      {"toggle button", spl},
      // A stepper's field and a drop-down by the label of their row, the stepper's arrows by theirs;
      // the drop-down, a button with a list to pop up, reads as a combo box.
      {"entry", "Delay ms"},
      {"combo box", "Driver: Virtual"},
      {"push button", "Delay ms: Decrease"},
      {"push button", "Delay ms: Increase"},
  };
  for (const auto& n : named) EXPECT_TRUE(find(tree, n.role, n.name)) << n.role << " " << n.name;
  const auto* view = find(tree, "toggle button", spl);
  ASSERT_TRUE(view) << listing(tree);
  EXPECT_EQ(view->pressed, "unpressed");
  // The cards' titles, which stand in their headers beside buttons.
  for (const char* title : {"Measurement", "Readout", "Engine"}) EXPECT_TRUE(shows_text(tree, title)) << title;

  // A run, started by the button found by its name: the delay and the levels in the status bar's
  // read-out. A press while the page still loads is lost: the user presses again.
  tree = start_run();
  ASSERT_TRUE(find(tree, "push button", "Stop (Space)")) << "no run\n" << listing(tree);
  std::string delay;
  tree = read_until([&](const auto& t) {
    const auto measured = engine_delay_text();
    if (measured) delay = *measured;
    return measured && shows_text(t, *measured) && find(t, "push button", "Stop (Space)");
  });
  ASSERT_FALSE(delay.empty()) << "the engine measures no delay";
  EXPECT_NEAR(std::stod(delay.substr(6)), 5.0, 0.04) << delay;
  EXPECT_TRUE(shows_text(tree, delay)) << delay << " not read in\n" << listing(tree);
  const std::regex levels("Mic -?[0-9]+ dBFS|Ref -?[0-9]+ dBFS|Distance [0-9.]+ m");
  const auto read_levels = std::ranges::count_if(tree, [&](const Accessible& a) {
    return std::regex_match(a.text, levels);
  });
  EXPECT_EQ(read_levels, 3) << listing(tree);

  // The SPL view turns on: its toggle reads pressed.
  ASSERT_TRUE(test_support::press_key_in(TITLE, "s", FIND));
  tree = read_until([&](const auto& t) {
    const auto* on = find(t, "toggle button", spl);
    return on && on->pressed == "pressed";
  });
  const auto* on = find(tree, "toggle button", spl);
  ASSERT_TRUE(on) << listing(tree);
  EXPECT_EQ(on->pressed, "pressed");
  // Its five levels, each read as a number, a space and the unit, as a screen reader says them.
  const std::regex level("-?([0-9]+\\.[0-9]|inf|nan) dB(FS)?");
  const auto levels_read = [&](const auto& t) {
    return std::ranges::count_if(t, [&](const Accessible& a) { return std::regex_match(a.text, level); });
  };
  tree = read_until([&](const auto& t) { return shows_text(t, "Z Slow") && levels_read(t) == 5; }, 20s);
  EXPECT_EQ(levels_read(tree), 5) << listing(tree);
}

// An open drop-down list reads as a list box of its choices, the current one selected, with the
// keyboard focus on it; its drop-down reads as expanded meanwhile. Escape closes it, and the drop-down
// has the focus again.
TEST_F(WindowReader, AnOpenDropDownListIsReadAsAListBoxOfItsChoices) {
  window.emplace(test_engine::start(config.path, {}));
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;
  auto tree = read_until([](const auto& t) { return find(t, "combo box", "Driver: Virtual") != nullptr; });
  ASSERT_TRUE(find(tree, "combo box", "Driver: Virtual")) << listing(tree);
  const auto* closed = find(tree, "combo box", "Driver: Virtual");
  EXPECT_FALSE(has_state(*closed, "expanded")) << closed->states;

  ASSERT_TRUE(press_button("Driver: Virtual"));
  tree = read_until([](const auto& t) { return find(t, "list box", "Driver") != nullptr; });
  const auto list = std::ranges::find_if(tree, [](const Accessible& a) { return a.role == "list box"; });
  ASSERT_NE(list, tree.end()) << listing(tree);
  const auto current = std::ranges::find_if(list, tree.end(), [](const Accessible& a) {
    return a.role == "list item" && (a.name == "Virtual" || a.text == "Virtual");
  });
  ASSERT_NE(current, tree.end()) << listing(tree);
  EXPECT_TRUE(has_state(*current, "selected")) << current->states;
  std::vector<Focused> focused;
  test_support::eventually([&] { return !(focused = focused_in_page()).empty(); }, FIND);
  ASSERT_EQ(focused.size(), 1u) << listing(focused);
  EXPECT_EQ(focused[0].role, "list item") << listing(focused);

  ASSERT_TRUE(test_support::press_key_in(TITLE, "Escape", FIND));
  tree = read_until([](const auto& t) { return find(t, "list box", "Driver") == nullptr; });
  EXPECT_FALSE(find(tree, "list box", "Driver")) << listing(tree);
  test_support::eventually(
      [&] {
        focused = focused_in_page();
        return focused.size() == 1 && focused[0].role == "combo box";
      },
      FIND);
  ASSERT_EQ(focused.size(), 1u) << listing(focused);
  EXPECT_EQ(focused[0].role + " " + focused[0].name, "combo box Driver: Virtual") << listing(focused);
}

// Tab in an open dialog goes round its own controls, Shift+Tab back; never to the window behind.
void expect_tab_stays_in_dialog(const std::string& dialog) {
  struct Press {
    const char* key;
    int times;
  };
  for (const Press press : {Press{"Tab", 4}, Press{"ISO_Left_Tab", 2}}) {
    for (int i = 0; i < press.times; ++i) {
      ASSERT_TRUE(test_support::press_key_in(TITLE, press.key, FIND));
      std::vector<Focused> focused;
      test_support::eventually([&] { return !(focused = focused_in_page()).empty(); }, FIND);
      ASSERT_FALSE(focused.empty()) << dialog << ": nothing has the focus after " << press.key << " " << i + 1;
      for (const auto& f : focused)
        EXPECT_TRUE(f.in_dialog) << dialog << ": " << press.key << " " << i + 1 << " took the focus out of it\n"
                                 << listing(focused);
    }
  }
}

TEST_F(WindowReader, ThePageTabsFieldsAndDialogsAreReadAndTabStaysInAnOpenDialog) {
  window.emplace(test_engine::start(config.path, {}));
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;
  auto tree = read_until([](const auto& t) { return find(t, "push button", "Run (Space)") != nullptr; });

  // The page is named by the window's title.
  EXPECT_TRUE(find(tree, "document web", TITLE)) << listing(tree);
  // The panes' tabs, the open one selected.
  struct Tab {
    const char* name;
    bool selected;
  };
  for (const Tab tab : {Tab{"Positions", true}, Tab{"Sources", false}, Tab{"Config", true}, Tab{"Align", false}}) {
    const auto* found = find(tree, "page tab", tab.name);
    EXPECT_TRUE(found) << tab.name << "\n" << listing(tree);
    if (found) {
      EXPECT_EQ(has_state(*found, "selected"), tab.selected) << tab.name << " " << found->states;
    }
  }
  EXPECT_EQ(std::ranges::count_if(tree, [](const Accessible& a) { return a.role == "page tab list"; }), 2);
  EXPECT_TRUE(unnamed_fields(tree).empty()) << listing(unnamed_fields(tree));
  // The Config tab's cards, each a group named by its title, whose controls each say which they are.
  const std::vector<std::string> config_cards{"Input", "Measurement", "Readout", "Generator", "Engine"};
  for (const auto& card : config_cards) EXPECT_TRUE(has(cards(tree), card)) << card << "\n" << listing(tree);
  EXPECT_TRUE(alike_in_cards(tree).empty()) << lines(alike_in_cards(tree));

  // A message dialog: the quit question. Tab stays in it; Escape still answers it.
  ASSERT_TRUE(test_support::request_close(TITLE, FIND));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Quit Korvane") != nullptr; });
  ASSERT_TRUE(find(tree, "dialog", "Quit Korvane")) << listing(tree);
  expect_tab_stays_in_dialog("Quit Korvane");
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Escape", FIND));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Quit Korvane") == nullptr; });
  EXPECT_FALSE(find(tree, "dialog", "Quit Korvane")) << listing(tree);
  EXPECT_TRUE(test_support::window_shown(TITLE, 0ms));

  // A prompt: a dialog named by its title, its field by the same; Tab stays in it.
  ASSERT_TRUE(press_button("Sources"));
  tree = read_until([](const auto& t) {
    const auto* sources = find(t, "page tab", "Sources");
    return sources && has_state(*sources, "selected");
  });
  ASSERT_TRUE(press_button("New source: a speaker system you will measure at each position")) << listing(tree);
  tree = read_until([](const auto& t) { return find(t, "dialog", "New source") != nullptr; });
  ASSERT_TRUE(find(tree, "dialog", "New source")) << listing(tree);
  EXPECT_TRUE(find(tree, "entry", "New source")) << listing(tree);
  expect_tab_stays_in_dialog("New source");
  // Enter in its field still submits: the source is made.
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Tab", FIND));  // from OK round to the field
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Return", FIND));
  tree = read_until(
      [](const auto& t) { return find(t, "dialog", "New source") == nullptr && shows_text(t, "Source 1"); });
  ASSERT_FALSE(find(tree, "dialog", "New source")) << listing(tree);
  // The page's name follows the window's title, which now marks the unsaved source.
  EXPECT_TRUE(find(tree, "document web", TITLE + "*")) << listing(tree);

  // The source's strip on the Align tab and its bands on the EQ tab: every field named.
  for (const char* tab : {"Align", "EQ"}) {
    ASSERT_TRUE(press_button(tab));
    tree = read_until([&](const auto& t) {
      const auto* open = find(t, "page tab", tab);
      return open && has_state(*open, "selected") &&
             std::ranges::count_if(t, [](const Accessible& a) { return a.role == "entry"; }) > 3;
    });
    EXPECT_TRUE(unnamed_fields(tree).empty()) << tab << "\n" << listing(unnamed_fields(tree));
    EXPECT_TRUE(has(cards(tree), std::string(tab) == "EQ" ? "Shaping" : "Source 1")) << tab << "\n"
                                                                                     << listing(tree);
    EXPECT_TRUE(alike_in_cards(tree).empty()) << tab << "\n" << lines(alike_in_cards(tree));
  }
  EXPECT_TRUE(find(tree, "entry", "Band 3 Hz")) << listing(tree);
  ASSERT_TRUE(press_button("Align"));
  tree = read_until([](const auto& t) { return find(t, "entry", "Source 1 Gain dB") != nullptr; });
  EXPECT_TRUE(find(tree, "entry", "Source 1 Gain dB")) << listing(tree);

  // The capture card, during a run: its drop-downs by their rows' labels and their choices.
  tree = start_run();
  ASSERT_TRUE(find(tree, "push button", "Stop (Space)")) << "no run\n" << listing(tree);
  ASSERT_TRUE(
      press_button("Capture: store the current trace at this position, accumulated if accumulating (Enter)"));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Capture") != nullptr; });
  ASSERT_TRUE(find(tree, "dialog", "Capture")) << listing(tree);
  EXPECT_TRUE(find(tree, "combo box", "Source: Source 1")) << listing(tree);
  EXPECT_TRUE(find(tree, "combo box", "Position: Position 1")) << listing(tree);
  EXPECT_TRUE(alike_in_cards(tree).empty()) << lines(alike_in_cards(tree));
}

// Presses `key` in the window and waits until the focus in the page is on `role` `name`.
void expect_focus_moves_to(const std::string& key, const std::string& role, const std::string& name) {
  ASSERT_TRUE(test_support::press_key_in(TITLE, key, FIND));
  std::vector<Focused> focused;
  test_support::eventually(
      [&] {
        focused = focused_in_page();
        return focused.size() == 1 && focused[0].role == role && focused[0].name == name;
      },
      FIND);
  ASSERT_EQ(focused.size(), 1u) << listing(focused);
  EXPECT_EQ(focused[0].role + " " + focused[0].name, role + " " + name) << listing(focused);
  EXPECT_TRUE(focused[0].in_dialog) << listing(focused);
}

TEST_F(WindowReader, TheQuitQuestionReadsItsQuestionAndItsButtonsTakeEnterAndSpace) {
  window.emplace(test_engine::start(config.path, {}));
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;
  auto tree = read_until([](const auto& t) { return find(t, "push button", "Run (Space)") != nullptr; });

  // The question is read with its title as the dialog takes the focus.
  ASSERT_TRUE(test_support::request_close(TITLE, FIND));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Quit Korvane") != nullptr; });
  ASSERT_TRUE(find(tree, "dialog", "Quit Korvane")) << listing(tree);
  const std::pair<std::string, std::string> quit{
      "Quit Korvane", "The engine keeps the project and can go on measuring after this window closes."};
  std::vector<std::pair<std::string, std::string>> read;
  test_support::eventually([&] { return (read = dialogs_read()) == std::vector{quit}; }, FIND);
  EXPECT_EQ(read, std::vector{quit});

  // Enter on a focused Cancel is Cancel: the window stays and so does its engine.
  expect_focus_moves_to("Tab", "push button", "Cancel");
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Return", FIND));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Quit Korvane") == nullptr; });
  EXPECT_FALSE(find(tree, "dialog", "Quit Korvane")) << listing(tree);
  EXPECT_TRUE(test_support::window_shown(TITLE, 0ms));
  EXPECT_TRUE(Client::connect(5s)) << "Enter on Cancel shut the engine down";

  // Space on a focused Leave Running: the window closes and the engine keeps running.
  ASSERT_TRUE(test_support::request_close(TITLE, FIND));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Quit Korvane") != nullptr; });
  expect_focus_moves_to("Tab", "push button", "Cancel");
  expect_focus_moves_to("Tab", "push button", "Leave Running");
  ASSERT_TRUE(test_support::press_key_in(TITLE, "space", FIND, test_support::AfterKey::window_goes))
      << "Space on Leave Running left the window open";
  EXPECT_TRUE(Client::connect(5s)) << "Leave Running shut the engine down";
}

// The left pane's rows read as the items of a list named by its tab, each named by what it stands
// for, the current one marked, and their buttons say whose they are. The pinned card is a group
// named by its title, whose stepper is no Tab stop while it is disabled; the delay search reads
// what it found and the current delay as its description.
TEST_F(WindowReader, RowsReadAsTheItemsOfTheirListAndTheDelaySearchReadsItsResult) {
  window.emplace(test_engine::start(config.path, {}));
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;
  auto tree = read_until([](const auto& t) {
    return find(t, "push button", "Run (Space)") && !list_items(t, "Positions").empty();
  });
  EXPECT_EQ(list_items(tree, "Positions"), std::vector<std::string>{"Position 1 (current)"}) << listing(tree);
  for (const char* name : {"Position 1: Traces", "Position 1: Delete"})
    EXPECT_TRUE(find(tree, "push button", name)) << name << "\n" << listing(tree);

  // The pinned card; no level is locked, so its offset's stepper is disabled.
  EXPECT_TRUE(has(cards(tree), "Display")) << listing(tree);
  for (const char* arrow : {"Offset dB: Decrease", "Offset dB: Increase"}) {
    const auto* found = find(tree, "push button", arrow);
    ASSERT_TRUE(found) << arrow << "\n" << listing(tree);
    EXPECT_FALSE(has_state(*found, "focusable")) << arrow << " " << found->states;
  }

  // A source, in the Sources tab's list.
  ASSERT_TRUE(press_button("Sources"));
  tree = read_until([](const auto& t) {
    const auto* sources = find(t, "page tab", "Sources");
    return sources && has_state(*sources, "selected");
  });
  ASSERT_TRUE(press_button("New source: a speaker system you will measure at each position"))
      << listing(tree);
  tree = read_until([](const auto& t) { return find(t, "dialog", "New source") != nullptr; });
  ASSERT_TRUE(press_button("OK")) << listing(tree);
  tree = read_until([](const auto& t) { return !list_items(t, "Sources").empty(); });
  EXPECT_EQ(list_items(tree, "Sources"), std::vector<std::string>{"Source 1 (current)"}) << listing(tree);
  EXPECT_TRUE(find(tree, "push button", "Source 1: Delete")) << listing(tree);

  // During a run, the delay search: its result line, then the current delay, each a sentence a
  // screen reader pauses after.
  tree = start_run();
  ASSERT_TRUE(find(tree, "push button", "Stop (Space)")) << "no run\n" << listing(tree);
  ASSERT_TRUE(press_button("Find delay: re-measure the mic delay against the reference (D)"));
  const std::regex result(".+[^.]\\. Current [0-9]+\\.[0-9]{2} ms(, change [-+][0-9]+\\.[0-9]{2} ms)?\\.");
  std::vector<std::pair<std::string, std::string>> read;
  test_support::eventually(
      [&] {
        read = dialogs_read();
        return read.size() == 1 && read[0].first == "Find delay" && std::regex_match(read[0].second, result);
      },
      FIND);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].first, "Find delay");
  EXPECT_TRUE(std::regex_match(read[0].second, result)) << read[0].second;
  // The window's title marks the unsaved source.
  ASSERT_TRUE(test_support::press_key_in(TITLE + "*", "Escape", FIND));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Find delay") == nullptr; });
  ASSERT_FALSE(find(tree, "dialog", "Find delay")) << listing(tree);

  // A capture: its trace under its position, selected, its buttons by its name.
  ASSERT_TRUE(
      press_button("Capture: store the current trace at this position, accumulated if accumulating (Enter)"));
  tree = read_until([](const auto& t) { return find(t, "dialog", "Capture") != nullptr; });
  ASSERT_TRUE(press_button("OK")) << listing(tree);
  ASSERT_TRUE(press_button("Positions"));
  tree = read_until([](const auto& t) { return list_items(t, "Positions").size() == 2; });
  const auto positions = list_items(tree, "Positions");
  ASSERT_EQ(positions.size(), 2u) << listing(tree);
  EXPECT_EQ(positions[0], "Position 1 (current)");
  ASSERT_TRUE(positions[1].ends_with(" (current)")) << positions[1];
  const std::string trace = positions[1].substr(0, positions[1].size() - std::string(" (current)").size());
  EXPECT_FALSE(trace.empty());
  const auto* shown = find(tree, "toggle button", trace + ": Show");
  ASSERT_TRUE(shown) << listing(tree);
  EXPECT_EQ(shown->pressed, "pressed");
  EXPECT_TRUE(find(tree, "toggle button", trace + ": Tick")) << listing(tree);
  EXPECT_TRUE(find(tree, "push button", trace + ": Delete")) << listing(tree);

  // The unnamed project, open.
  ASSERT_TRUE(press_button("Projects"));
  tree = read_until([](const auto& t) { return !list_items(t, "Projects").empty(); });
  EXPECT_EQ(list_items(tree, "Projects"), std::vector<std::string>{"Untitled (current)"}) << listing(tree);
}

bool has_break_marks(const std::string& text) {
  return text.find("\u200B") != std::string::npos || text.find("\u2060") != std::string::npos;
}

// The Remote card's address drop-down, with two page addresses, and its open list read as the
// addresses themselves, without the marks that place their line breaks; the update offer reads its
// release notes as its description.
TEST_F(WindowReader, TheRemoteAddressesReadAsThemselvesAndTheUpdateOfferReadsItsNotes) {
  const auto ip = [](const std::string& args) {
    return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0;
  };
  ASSERT_TRUE(ip("addr add 10.1.2.3/8 dev lo"));
  ASSERT_TRUE(ip("addr add 10.1.2.4/8 dev lo"));
  struct Addresses {
    std::function<bool(const std::string&)> ip;
    ~Addresses() {
      ip("addr del 10.1.2.3/8 dev lo");
      ip("addr del 10.1.2.4/8 dev lo");
    }
  } addresses{ip};
  test_support::UpdateService service;
  ::setenv("KORVANE_SERVER_URL", service.url().c_str(), 1);
  window.emplace(test_engine::start(config.path, {}));
  ::unsetenv("KORVANE_SERVER_URL");
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;

  const std::regex address("http://10\\.1\\.2\\.[34]:27431/#k=[A-Za-z0-9_-]+");
  const auto address_box = [&](const std::vector<Accessible>& t) -> const Accessible* {
    const auto at = std::ranges::find_if(
        t, [](const Accessible& a) { return a.role == "combo box" && a.name.starts_with("Address: "); });
    return at == t.end() ? nullptr : &*at;
  };
  auto tree = read_until([&](const auto& t) { return address_box(t) != nullptr; });
  const auto* box = address_box(tree);
  ASSERT_TRUE(box) << listing(tree);
  const std::string name = box->name;
  EXPECT_FALSE(has_break_marks(name)) << name;
  EXPECT_TRUE(std::regex_match(name.substr(std::string("Address: ").size()), address)) << name;

  ASSERT_TRUE(press_button(name));
  tree = read_until([](const auto& t) { return find(t, "list box", "Address") != nullptr; });
  std::vector<std::string> entries;
  for (const auto& a : inside(tree, "list box", "Address"))
    if (a.role == "list item") entries.push_back(a.name.empty() ? a.text : a.name);
  ASSERT_EQ(entries.size(), 2u) << listing(tree);
  for (const auto& entry : entries) {
    EXPECT_FALSE(has_break_marks(entry)) << entry;
    EXPECT_TRUE(std::regex_match(entry, address)) << entry;
  }
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Escape", FIND));
  tree = read_until([](const auto& t) { return find(t, "list box", "Address") == nullptr; });

  // A newer build, offered from the menu: its notes, then the closing paragraph.
  test_support::ReleaseKey key;
  service.answer(test_support::answer_json(test_support::signed_release(
      key, api::client::product.version_epoch + 1, "2030.01.01-0900", "korvane-2030.01.01-0900.tar.gz",
      "build", "Faster capture.\n\n- Phase readout keeps two decimals\n- Remote shows its QR code")));
  ASSERT_TRUE(press_button("Check for Updates..."));
  std::vector<std::pair<std::string, std::string>> read;
  test_support::eventually(
      [&] {
        read = dialogs_read();
        return read.size() == 1 && read[0].first == "Update available: 2030.01.01-0900";
      },
      FIND);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].first, "Update available: 2030.01.01-0900");
  for (const char* said : {"Faster capture.", "Phase readout keeps two decimals", "Remote shows its QR code",
                           "The update is downloaded, checked and saved to your Downloads folder."})
    EXPECT_NE(read[0].second.find(said), std::string::npos) << said << " not in: " << read[0].second;
}

// A row's menu is read as a menu named by its row, and a drop-down's open list as a list box named
// by its drop-down: a screen reader says whose entries they are as they take the focus.
TEST_F(WindowReader, RowMenusAndDropDownListsAreNamedByTheirRowsAndDropDowns) {
  window.emplace(test_engine::start(config.path, {}));
  ASSERT_TRUE(test_support::window_shown(TITLE, FIND)) << "no window titled " << TITLE;
  const auto averaging = [](const std::vector<Accessible>& t) -> const Accessible* {
    const auto at = std::ranges::find_if(
        t, [](const Accessible& a) { return a.role == "combo box" && a.name.starts_with("Averaging: "); });
    return at == t.end() ? nullptr : &*at;
  };
  auto tree = read_until([&](const auto& t) { return averaging(t) && !list_items(t, "Positions").empty(); });
  ASSERT_TRUE(averaging(tree)) << listing(tree);

  // The Measurement card's Averaging drop-down, opened as a screen reader user opens it.
  ASSERT_TRUE(press_button(averaging(tree)->name));
  tree = read_until([](const auto& t) { return find(t, "list box", "Averaging") != nullptr; });
  ASSERT_TRUE(find(tree, "list box", "Averaging")) << listing(tree);
  EXPECT_FALSE(inside(tree, "list box", "Averaging").empty()) << listing(tree);
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Escape", FIND));
  tree = read_until([](const auto& t) { return find(t, "list box", "Averaging") == nullptr; });
  ASSERT_FALSE(find(tree, "list box", "Averaging")) << listing(tree);

  // Position 1's row, reached by Tab from its list's tab; the menu key opens its menu.
  ASSERT_TRUE(press_button("Positions"));
  std::vector<Focused> focused = focused_in_page();
  const auto on_row = [](const std::vector<Focused>& f) {
    return f.size() == 1 && f[0].role == "list item" && f[0].name == "Position 1";
  };
  // A Tab moves the focus at once: a press that seems to move nothing is not waited for long.
  for (int tab = 0; tab < 10 && !on_row(focused); ++tab) {
    const std::string before = listing(focused);
    ASSERT_TRUE(test_support::press_key_in(TITLE, "Tab", FIND));
    test_support::eventually(
        [&] {
          focused = focused_in_page();
          return focused.size() == 1 && listing(focused) != before;
        },
        10s);
  }
  ASSERT_EQ(focused.size(), 1u) << listing(focused);
  ASSERT_EQ(focused[0].role + " " + focused[0].name, "list item Position 1") << listing(focused);
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Menu", FIND));
  tree = read_until([](const auto& t) { return find(t, "menu", "Position 1") != nullptr; });
  ASSERT_TRUE(find(tree, "menu", "Position 1")) << listing(tree);
  const auto entries = inside(tree, "menu", "Position 1");
  EXPECT_TRUE(std::ranges::any_of(entries, [](const Accessible& a) { return a.role == "menu item" && a.name == "Rename"; }))
      << listing(tree);
  ASSERT_TRUE(test_support::press_key_in(TITLE, "Escape", FIND));
  tree = read_until([](const auto& t) { return find(t, "menu", "Position 1") == nullptr; });
  EXPECT_FALSE(find(tree, "menu", "Position 1")) << listing(tree);
}

}  // namespace
