// The window events hook on the test page: which scripts it runs in the page, which messages
// reach the handler, and what happens when the page is replaced or the component goes.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared-ui/src/events/scripts.hpp"
#include "shared-ui/src/events/window_events.hpp"
#include "shell/desktop_context.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"
#include "vdom/testing.hpp"

namespace {

using nlohmann::json;
using shared_ui::events::EventGate;
using shared_ui::events::use_window_events;

struct Seen {
  std::vector<std::pair<int, json>> messages;  // (listening component, message)
};
// Shared by the handlers of all listeners. The Window constructor empties it, so a test builds its
// window before it sends anything.
Seen seen;

struct ListenerProps {
  int who = 0;
  bool operator==(const ListenerProps&) const = default;
};

// Each handler tags its messages with its own number, which is how a test tells the components
// apart. The number is captured by value, so it does not depend on the props living on.
vdom::Node listener(const ListenerProps& p) {
  use_window_events([who = p.who](const json& m) { seen.messages.push_back({who, m}); });
  return vdom::el("p", {}, {vdom::text(std::to_string(p.who))});
}

// Comparing equal in every case means new props never count as a change. The number of listeners
// reaches root through the signal instead, and the gate is fixed from the start.
struct RootProps {
  vdom::Signal<int> shown;  // how many listeners are mounted
  std::optional<EventGate> gate;
  bool operator==(const RootProps&) const { return true; }
};

// The gate is provided only when a test passes one. Listeners are numbered from 1, so lowering
// shown from 2 to 1 removes listener 2 and keeps listener 1.
vdom::Node root(const RootProps& p) {
  if (p.gate) vdom::provide_context(*p.gate);
  std::vector<vdom::Node> children;
  for (int i = 1; i <= p.shown(); ++i) children.push_back(vdom::component(listener, ListenerProps{i}));
  return vdom::el("div", {}, std::move(children));
}

struct Window {
  vdom::Signal<int> shown{1};
  // Held here as well as in the root context, so that a test can raise page_generation on the very
  // object the hook sees.
  std::shared_ptr<vexa_desktop::desktop_context::DesktopService> desktop =
      std::make_shared<vexa_desktop::desktop_context::DesktopService>();
  std::unique_ptr<vdom::TestHarness> h;

  // The record and the listener count are set before the harness exists, and the desktop service
  // is provided before settle runs the components' work.
  explicit Window(std::optional<EventGate> gate = std::nullopt, int listeners = 1) {
    seen = {};
    shown.set(listeners);
    h = std::make_unique<vdom::TestHarness>(vdom::component(root, RootProps{shown, std::move(gate)}));
    h->runtime.provide_root_context(desktop);
    h->settle();
  }
  vdom::TestPage& page() { return *h->page; }
  // Reads the listener's id out of the script text: 32 hex digits and 4 underscores make 36
  // characters. A script without one fails the test and yields an empty string.
  std::string id_of(std::size_t script) {
    std::smatch m;
    const std::string& text = page().scripts.at(script)->text;
    EXPECT_TRUE(std::regex_search(text, m, std::regex("const ID = \"([0-9a-f_]{36})\";"))) << text;
    return m[1];
  }
};

// A complete keydown message with no modifier held, as a key pressed outside a text field.
json key(const char* code) {
  return {{"type", "keydown"}, {"code", code},  {"ctrl", false},  {"shift", false},
          {"alt", false},      {"meta", false}, {"typing", false}};
}

}  // namespace

TEST(WindowEvents, EachPageMessageReachesTheHandlerInOrderUntilThePageIsReplaced) {
  Window w;
  ASSERT_EQ(w.page().scripts.size(), 1u);
  const std::string id = w.id_of(0);
  // The layout of a version 4 UUID with underscores for hyphens: the third group starts with 4 and
  // the fourth with 8, 9, a or b.
  EXPECT_TRUE(
      std::regex_match(id, std::regex("[0-9a-f]{8}_[0-9a-f]{4}_4[0-9a-f]{3}_[89ab][0-9a-f]{3}_[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(w.page().scripts[0]->text, shared_ui::events::listener_script(id));

  // The last entry is a bare string: without a gate the hook hands on whatever JSON arrives and
  // does not look at its shape.
  const std::vector<json> sent = {key("ArrowDown"),
                                  {{"type", "mousemove"}, {"pageX", 4}, {"pageY", 5}},
                                  {{"type", "mouseup"}, {"button", 0}},
                                  json("not an object")};
  // All four are sent before a single settle, so a backlog must come out complete and in order.
  for (const auto& m : sent) w.page().send(0, m);
  w.h->settle();
  ASSERT_EQ(seen.messages.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(seen.messages[i].second, sent[i]);

  // The page is replaced after a crash: the old page's channel is no longer listened to and
  // the new page gets the listeners under the same id.
  seen = {};
  // A new generation number is what tells the hook that the page was replaced.
  w.desktop->page_generation.set(1);
  w.h->settle();
  ASSERT_EQ(w.page().scripts.size(), 2u);
  EXPECT_EQ(w.id_of(1), id);
  // Sent on both channels, the old one first; only KeyB may arrive.
  w.page().send(0, key("KeyA"));
  w.page().send(1, key("KeyB"));
  w.h->settle();
  ASSERT_EQ(seen.messages.size(), 1u);
  EXPECT_EQ(seen.messages[0].second["code"], "KeyB");

  // A page that lets go of the channel ends the listening.
  w.page().drop(1);
  // No task may stay behind, neither for the dropped channel nor for the page replaced earlier.
  w.h->settle();
  EXPECT_EQ(w.h->executor.task_count(), 0u);
}

TEST(WindowEvents, AGateFiltersOnlyKeyDowns) {
  // Returning true lets a message through. The default "" covers messages that carry no code.
  EventGate gate{std::make_shared<std::function<bool(const json&)>>(
      [](const json& m) { return m.value("code", "") != "KeyS"; })};
  Window w(gate);
  // The keyup of KeyS is the telling case: the gate would refuse it by its code, yet it is
  // delivered because only keydowns are put to the gate.
  for (const json& m : {key("KeyS"), key("KeyD"), json{{"type", "keyup"}, {"code", "KeyS"}},
                        json{{"type", "mouseup"}, {"button", 0}}})
    w.page().send(0, m);
  w.h->settle();
  std::vector<json> got;
  for (auto& [who, m] : seen.messages) got.push_back(m);
  EXPECT_EQ(got,
            (std::vector<json>{
                key("KeyD"), {{"type", "keyup"}, {"code", "KeyS"}}, {{"type", "mouseup"}, {"button", 0}}}));
}

TEST(WindowEvents, TwoComponentsListenApartAndADroppedOneTakesItsListenersAway) {
  Window w(std::nullopt, 2);
  ASSERT_EQ(w.page().scripts.size(), 2u);
  const std::string first = w.id_of(0), second = w.id_of(1);
  EXPECT_NE(first, second);
  w.page().send(0, key("KeyA"));
  w.page().send(1, key("KeyB"));
  w.h->settle();
  ASSERT_EQ(seen.messages.size(), 2u);
  // Script 0 belongs to listener 1 and script 1 to listener 2, so each message must reach only the
  // component whose script sent it.
  EXPECT_EQ(seen.messages[0].first, 1);
  EXPECT_EQ(seen.messages[1].first, 2);

  seen = {};
  // Unmounts listener 2. The one new script must be the removal for its id, and listener 1 must
  // not be installed again.
  w.shown.set(1);
  w.h->settle();
  ASSERT_EQ(w.page().scripts.size(), 3u);
  EXPECT_EQ(w.page().scripts[2]->text, shared_ui::events::removal_script(second));
  // The dropped channel speaks first, so a handler still attached to it would show up as an extra
  // message ahead of KeyD.
  w.page().send(1, key("KeyC"));
  w.page().send(0, key("KeyD"));
  w.h->settle();
  ASSERT_EQ(seen.messages.size(), 1u);
  EXPECT_EQ(seen.messages[0], (std::pair<int, json>{1, key("KeyD")}));
}
