// Signals, memos, effects, stores and contexts as components see them.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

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

// A diamond: b and c both follow a, d combines them and also reads a through a longer
// path (e). Every write must reach d once, with all of its sources already updated.
struct Diamond {
  Signal<int> a{1};
  Memo<int> b{[this] { return a() * 2; }};
  Memo<int> c{[this] { return a() + 10; }};
  Memo<int> e{[this] { return c() - 10; }};  // equals a, one step further away
  std::vector<std::string> seen;
  Memo<std::string> d{[this] {
    seen.push_back(std::to_string(b()) + "," + std::to_string(c()) + "," + std::to_string(e()));
    return seen.back();
  }};
};
Diamond* diamond = nullptr;
Node diamond_view() {
  ++probe->renders;
  return el("p", {}, {text(diamond->d())});
}

TEST(VdomMemos, ADiamondRecomputesOnceWithEverySourceUpdated) {
  Probe p;
  probe = &p;
  Diamond dm;
  diamond = &dm;
  TestHarness h(component(diamond_view));
  h.settle();
  dm.a.set(2);
  EXPECT_EQ(dm.seen, (std::vector<std::string>{"2,11,1", "4,12,2"}));  // once, no half-updated state
  h.settle();
  EXPECT_EQ(p.renders, 2);
  EXPECT_EQ(h.html(), "<p>4,12,2</p>");

  // Read directly, a memo nobody renders is as current as its sources.
  Diamond loose;
  loose.a.set(5);
  loose.a.set(6);
  EXPECT_EQ(loose.d.peek(), "12,16,6");
  EXPECT_EQ(loose.seen, (std::vector<std::string>{"2,11,1", "12,16,6"}));
}

// Two values a listener writes together, a memo and an effect over both.
struct Pair {
  Signal<int> x{0}, y{0};
  int sum_runs = 0;
  std::vector<int> sums;
  Memo<int> sum{[this] {
    ++sum_runs;
    return x() + y();
  }};
};
Pair* pair = nullptr;
Node pair_view() {
  ++probe->renders;
  use_effect([] { pair->sums.push_back(pair->sum()); });
  return el("button",
            {attr("id", "both"), on("click",
                                    [](Event&) {
                                      pair->x.set(pair->x.peek() + 1);
                                      pair->y.set(pair->y.peek() + 1);
                                    })},
            {text(std::to_string(pair->x()) + "+" + std::to_string(pair->y()))});
}

TEST(VdomBatches, WritesOfOneBatchSettleOnce) {
  Probe p;
  probe = &p;
  Pair pr;
  pair = &pr;
  TestHarness h(component(pair_view));
  h.settle();
  ASSERT_EQ(pr.sum_runs, 1);

  // The listeners of one page event are one batch.
  h.fire(h.by_id("both"), "click");
  EXPECT_EQ(pr.sum_runs, 2);
  EXPECT_EQ(pr.sums, (std::vector<int>{0, 2}));
  EXPECT_EQ(p.renders, 2);

  batch([&] {
    pr.x.set(10);
    batch([&] { pr.y.set(20); });  // nested: settles with the outer batch
    EXPECT_EQ(pr.sum_runs, 2);
  });
  EXPECT_EQ(pr.sum_runs, 3);
  h.settle();
  EXPECT_EQ(pr.sums, (std::vector<int>{0, 2, 30}));
  EXPECT_EQ(h.html(), "<button id=\"both\">10+20</button>");

  // A batch that throws still settles what it wrote.
  EXPECT_THROW(batch([&] {
                 pr.x.set(1);
                 throw std::runtime_error("listener failed");
               }),
               std::runtime_error);
  EXPECT_EQ(pr.sum.peek(), 21);
  EXPECT_TRUE(h.runtime.needs_render());
}

TEST(VdomStores, AWholeWriteIsOneBatch) {
  Store<Tooltip> store(Tooltip{"a", false, 0});
  int runs = 0;
  Memo<std::string> label([&] {
    ++runs;
    return store.get(&Tooltip::text) + (store.get(&Tooltip::visible) ? "!" : "") +
           std::to_string(static_cast<int>(store.get(&Tooltip::x)));
  });
  int seen_runs = 0;
  struct Reader final : Observer {
    std::function<void()> on_change;
    void changed() override { on_change(); }
  } reader;
  reader.on_change = [&] { ++seen_runs; };
  reader.track([&] { return label(); });
  store.write([](Tooltip& t) {
    t.text = "b";
    t.visible = true;
    t.x = 3;
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(seen_runs, 1);
  EXPECT_EQ(label.peek(), "b!3");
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
