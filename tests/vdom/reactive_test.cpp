// Signals, memos, effects, stores and contexts as components see them.
#include <gtest/gtest.h>

#include "vdom/html.hpp"
#include "vdom/testing.hpp"

using namespace vdom;

namespace {

struct Probe {
  int renders = 0;
  int memo_runs = 0;
  std::vector<std::string> effects;
};
Probe* probe = nullptr;
Signal<int>* shared_a = nullptr;
Signal<int>* shared_b = nullptr;

// Reads a with read() and b with peek(): only a re-renders it.
Node reader() {
  ++probe->renders;
  return el("p", {attr("id", "r")},
            {text(std::to_string(shared_a->read()) + "/" + std::to_string(shared_b->peek()))});
}

TEST(VdomSignals, ReadSubscribesPeekDoesNot) {
  Probe p;
  probe = &p;
  Signal<int> a(1), b(10);
  shared_a = &a;
  shared_b = &b;
  TestHarness h(component(reader));
  h.settle();
  EXPECT_EQ(h.html(), "<p id=\"r\">1/10</p>");
  b.set(11);
  h.settle();
  EXPECT_EQ(p.renders, 1);
  EXPECT_EQ(h.html(), "<p id=\"r\">1/10</p>");
  a.set(2);
  h.settle();
  EXPECT_EQ(p.renders, 2);
  EXPECT_EQ(h.html(), "<p id=\"r\">2/11</p>");
  // Setting a signal always notifies, even with the same value: it is the memo that filters.
  a.set(2);
  EXPECT_TRUE(h.runtime.needs_render());
}

Node parity_view() {
  ++probe->renders;
  auto parity = use_memo([] {
    ++probe->memo_runs;
    return shared_a->read() % 2 == 0 ? std::string("even") : std::string("odd");
  });
  return el("p", {}, {text(parity())});
}

TEST(VdomMemos, NotifyOnlyWhenTheirValueChanges) {
  Probe p;
  probe = &p;
  Signal<int> a(1);
  shared_a = &a;
  TestHarness h(component(parity_view));
  h.settle();
  EXPECT_EQ(h.html(), "<p>odd</p>");
  a.set(3);  // memo recomputes, stays "odd": the component does not render
  h.settle();
  EXPECT_EQ(p.memo_runs, 2);
  EXPECT_EQ(p.renders, 1);
  a.set(4);
  h.settle();
  EXPECT_EQ(p.renders, 2);
  EXPECT_EQ(h.html(), "<p>even</p>");
}

const TestDocument* effect_doc = nullptr;

Node effect_view() {
  auto local = use_signal(0);
  use_effect([local] {
    // Runs once the page has applied the render: the button is in the document.
    bool in_page = effect_doc->find("id", "b").has_value();
    probe->effects.push_back("a=" + std::to_string(shared_a->read()) + (in_page ? "" : " early"));
  });
  return el("button", {attr("id", "b"), on("click", [local](Event&) { local.set(local.peek() + 1); })},
            {text(std::to_string(local()))});
}

TEST(VdomEffects, RunAfterRenderAndOnlyWhenWhatTheyReadChanges) {
  Probe p;
  probe = &p;
  Signal<int> a(5);
  shared_a = &a;
  TestHarness h(component(effect_view));
  effect_doc = &h.doc;
  EXPECT_TRUE(p.effects.empty());
  h.settle();
  EXPECT_EQ(p.effects, std::vector<std::string>{"a=5"});
  h.fire(h.by_id("b"), "click");  // re-renders the component; the effect did not read `local`
  EXPECT_EQ(h.html(), "<button id=\"b\">1</button>");
  EXPECT_EQ(p.effects.size(), 1u);
  a.set(6);
  h.settle();
  EXPECT_EQ(p.effects, (std::vector<std::string>{"a=5", "a=6"}));
}

struct Tooltip {
  std::string text;
  bool visible = false;
  double x = 0;
};
Store<Tooltip>* tip = nullptr;
int text_renders = 0, visible_renders = 0;

Node tip_text() {
  ++text_renders;
  return el("span", {}, {text(tip->get(&Tooltip::text))});
}
Node tip_visible() {
  ++visible_renders;
  return el("i", {attr("hidden", !tip->get(&Tooltip::visible))});
}
Node tip_root() { return el("div", {}, {component(tip_text), component(tip_visible)}); }

TEST(VdomStores, SubscribePerField) {
  Store<Tooltip> store(Tooltip{"hi"});
  tip = &store;
  text_renders = visible_renders = 0;
  TestHarness h(component(tip_root));
  h.settle();
  EXPECT_EQ(h.html(), "<div><span>hi</span><i hidden=\"true\"></i></div>");
  store.set(&Tooltip::visible, true);
  h.settle();
  EXPECT_EQ(text_renders, 1);
  EXPECT_EQ(visible_renders, 2);
  store.set(&Tooltip::x, 4.0);  // nobody reads x
  h.settle();
  EXPECT_EQ(text_renders + visible_renders, 3);
  store.set(&Tooltip::text, "bye");  // a field set from a text literal
  h.settle();
  EXPECT_EQ(text_renders, 2);
  EXPECT_EQ(visible_renders, 2);
  store.write([](Tooltip& t) { t.x = 1; });  // a whole write reaches every field reader
  h.settle();
  EXPECT_EQ(text_renders, 3);
  EXPECT_EQ(visible_renders, 3);
  EXPECT_EQ(h.html(), "<div><span>bye</span><i></i></div>");
}

struct Theme {
  std::string name;
};
struct Missing {};

Node themed_leaf() {
  auto theme = try_use_context<Theme>();
  auto missing = try_use_context<Missing>();
  return el("b", {}, {text((theme ? theme->name : "none") + (missing ? "!" : ""))});
}
Node themed_middle() {
  provide_context(Theme{"inner"});
  return el("div", {}, {component(themed_leaf)});
}
Node themed_root() { return el("main", {}, {component(themed_leaf), component(themed_middle)}); }

TEST(VdomContexts, NearestProviderByTypeThenRoot) {
  TestHarness h(component(themed_root));
  h.runtime.provide_root_context(Theme{"root"});
  h.settle();
  EXPECT_EQ(h.html(), "<main><b>root</b><div><b>inner</b></div></main>");
}

}  // namespace
