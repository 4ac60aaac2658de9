// Function components: when they render again, hooks, callbacks and event dispatch.
#include <gtest/gtest.h>

#include "vdom/async.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

using namespace vdom;
using namespace std::chrono_literals;

namespace {

struct RowProps {
  std::string label;
  Callback<void(std::string)> onpick;
  // The default comparison goes member by member, so a row counts as unchanged only when its label
  // and its callback both compare equal.
  bool operator==(const RowProps&) const = default;
};
// Component functions receive nothing but their props, so the tests count renders and keep their
// state in globals. Each test must set or clear what it uses before its harness renders.
std::map<std::string, int> row_renders;

Node row(const RowProps& p) {
  ++row_renders[p.label];
  // The handler captures a copy of the props, because it runs long after the reference passed to
  // this render is gone.
  return el("li", {attr("id", p.label), on("click", [p](Event&) { p.onpick(p.label); })}, {text(p.label)});
}

struct ListState {
  Signal<std::vector<std::string>> labels{std::vector<std::string>{"a", "b"}};
  Signal<int> tick{0};
  Signal<bool> stable_callback{true};
  std::string picked;
};
ListState* list = nullptr;

Node list_view() {
  // The value isn't used. Reading it subscribes this component to the signal, so a test can make
  // the parent render without changing the props of its rows.
  list->tick.read();
  // The hook is called on every render, even when its result is not used, since hooks are matched
  // by position. It hands back the same callback each time, which keeps the rows' props equal.
  auto stable = use_callback<void(std::string)>([](std::string s) { list->picked = "stable " + s; });
  std::vector<Node> rows;
  for (auto& l : list->labels.read()) {
    Callback<void(std::string)> cb = stable;
    // A lambda converted here gives a new callback object on each render, so it never equals the
    // one passed before.
    if (!list->stable_callback.read()) cb = [](std::string s) { list->picked = "fresh " + s; };
    rows.push_back(component(row, RowProps{l, cb}));
  }
  return el("ul", {}, std::move(rows));
}

TEST(VdomComponents, PropsByValueCallbacksByIdentity) {
  // The state is declared before the harness and so destroyed after it; the mounted components
  // read it through the global pointer for as long as the harness lives.
  ListState st;
  list = &st;
  row_renders.clear();
  TestHarness h(component(list_view));
  h.settle();
  st.tick.set(1);  // parent renders; equal props and the same callback: rows do not
  h.settle();
  EXPECT_EQ(row_renders, (std::map<std::string, int>{{"a", 1}, {"b", 1}}));
  // The first row's props are equal and it stays at one render. The second position now gets "c",
  // which adds a first render for that label and leaves the count of "b" alone.
  st.labels.set({"a", "c"});  // only the row whose props changed renders
  h.settle();
  EXPECT_EQ(row_renders, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
  EXPECT_EQ(h.html(), "<ul><li id=\"a\">a</li><li id=\"c\">c</li></ul>");
  h.fire(h.by_id("c"), "click");
  EXPECT_EQ(st.picked, "stable c");
  st.stable_callback.set(false);  // a new callback object is a changed prop
  h.settle();
  // The count goes up although the label is the same: the callback alone made the props differ.
  EXPECT_EQ(row_renders["a"], 2);
  h.fire(h.by_id("a"), "click");
  EXPECT_EQ(st.picked, "fresh a");
}

// A view of a count beside a note only it reads, in a parent that also reads a tick; its
// button starts a task that ends 100 ms later.
struct PartState {
  Signal<int> tick{0};
  Signal<int> count{0};
  Signal<std::string> note{"n"};
  Signal<bool> shown{true};
  int renders = 0;
  int tasks_ended = 0;
};
PartState* part_state = nullptr;

struct PartProps {
  int count = 0;
  bool operator==(const PartProps&) const = default;
};

Node part(const PartProps& p) {
  ++part_state->renders;
  // The button's text joins the count from the props with the note read here, so the two causes of
  // a render can be told apart in the markup.
  return el("button",
            {attr("id", "go"), on("click",
                                  [](Event&) {
                                    // The coroutine lambda has no captures, and it must not have
                                    // any: captures live in the lambda object, which is gone at
                                    // the end of this statement while the task still sleeps. It
                                    // reaches the state through the global pointer.
                                    spawn([]() -> Task<void> {
                                      co_await sleep(100ms);
                                      ++part_state->tasks_ended;
                                    }());
                                  })},
            {text(std::to_string(p.count) + part_state->note.read())});
}

Node part_host() {
  part_state->tick.read();
  // view, unlike component, gives the function no owner for tasks of its own, so what its handler
  // spawns belongs to this host. While hidden, the count isn't read either.
  return el("div", {}, {part_state->shown.read() ? view(part, PartProps{part_state->count.read()}) : placeholder()});
}

TEST(VdomViews, RenderForNewPropsOrTheirOwnReadsOnlyAndTheirTasksBelongToTheParent) {
  PartState st;
  part_state = &st;
  TestHarness h(component(part_host));
  h.settle();
  st.tick.set(1);  // the parent renders; the view's props are equal
  h.settle();
  EXPECT_EQ(st.renders, 1);
  st.note.set("m");
  h.settle();
  st.count.set(3);
  h.settle();
  // One render for the mount, one for the note the view reads itself, and one for the new count in
  // its props. The tick added none.
  EXPECT_EQ(st.renders, 3);
  EXPECT_EQ(h.html(), "<div><button id=\"go\">3m</button></div>");
  h.fire(h.by_id("go"), "click");
  st.shown.set(false);  // a component's own tasks would end with it here
  h.settle();
  // 200 ms is well past the task's sleep of 100 ms, so a task that outlived the view has ended by
  // now, and one cancelled with it would leave the counter at 0.
  h.advance(200ms);
  EXPECT_EQ(st.tasks_ended, 1);
}

Signal<int>* order_flag = nullptr;

Node hooks_view() {
  auto first = use_signal(std::string("x"));
  // The variable is a copy of the stored value, so the increment below doesn't reach the cell. The
  // text stays "x1" on later renders, where a cell changed in place would show "x2".
  auto count = use_hook<int>([] { return 0; });
  ++count;
  // This read also subscribes the component, so setting the flag renders it again. Only the value
  // 1 adds a third hook; with 2 the order is kept.
  if (order_flag->read() == 1) use_signal(1);  // a hook only on some renders: a fault
  return el("p", {}, {text(first() + std::to_string(count))});
}

TEST(VdomHooks, KeepTheirCellsByPositionAndRefuseAChangedOrder) {
  Signal<int> flag(0);
  order_flag = &flag;
  TestHarness h(component(hooks_view));
  h.settle();
  flag.set(2);
  h.settle();
  EXPECT_EQ(h.html(), "<p>x1</p>");  // use_hook's value is created once, not per render
  flag.set(1);
  // The fault is raised during the render, so it surfaces from settle and not from the set before
  // it.
  EXPECT_THROW(h.settle(), std::logic_error);
}

// Bubbling: the inner listener stops "click" but not "mousedown"; the outer prevents.
std::vector<std::string>* seen = nullptr;
Node bubbling_view() {
  // The returned handler holds its own copy of the name, since this helper goes out of scope when
  // the render ends.
  auto log = [](std::string what) { return [what](Event& e) { seen->push_back(what + ":" + e.name()); }; };
  return el("div",
            {attr("id", "outer"), on("click", log("outer")),
             on("mousedown",
                [](Event& e) {
                  seen->push_back("outer:mousedown");
                  e.prevent_default();
                })},
            {el("button",
                {attr("id", "inner"),
                 on("click",
                    [](Event& e) {
                      seen->push_back("inner:click");
                      e.stop_propagation();
                    }),
                 on("mousedown", log("inner"))},
                {el("span", {attr("id", "label")}, {text("go")})})});
}

TEST(VdomEvents, BubbleFromTheTargetThroughListenersUntilStopped) {
  std::vector<std::string> log;
  seen = &log;
  TestHarness h(component(bubbling_view));
  h.settle();
  EXPECT_TRUE(h.doc.listens(h.by_id("inner"), "click"));
  // fire returns whether a listener prevented the default action. Stopping propagation doesn't
  // count, so this is false although the outer listener was cut off. The label has no listener
  // itself; the event reaches the button by bubbling.
  EXPECT_FALSE(h.fire(h.by_id("label"), "click"));
  EXPECT_TRUE(h.fire(h.by_id("label"), "mousedown"));
  // Without bubbling only the target's own listener runs, so the outer one can't prevent the
  // default and the log gains a single entry.
  EXPECT_FALSE(h.fire(h.by_id("inner"), "mousedown", {}, /*bubbles=*/false));
  EXPECT_FALSE(h.fire(9999, "click"));  // an id the tree no longer has
  EXPECT_EQ(log, (std::vector<std::string>{"inner:click", "inner:mousedown", "outer:mousedown",
                                           "inner:mousedown"}));
}

TEST(VdomEvents, RecordsReadFromPageJson) {
  auto r = parse_event(
      R"({"name":"pointerenter","element":7,"bubbles":false,"data":{"pointerType":"mouse","clientX":3.5}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->element, 7u);
  Event e(r->name, r->element, r->bubbles, r->data);
  EXPECT_EQ(e.pointer().pointerType, "mouse");
  EXPECT_EQ(e.pointer().clientX, 3.5);
  EXPECT_FALSE(e.propagates());
  // In turn: not an object, no element, a negative element, no JSON at all, and a bubbles field
  // that isn't a boolean. Each gives an empty result and no exception.
  for (const char* bad : {"[]", "{\"name\":\"click\"}", "{\"name\":\"click\",\"element\":-1}", "nope",
                          "{\"name\":\"click\",\"element\":1,\"bubbles\":\"yes\"}"})
    EXPECT_FALSE(parse_event(bad)) << bad;

  // The page's numbers are outside input: one beyond an integer field's range leaves the
  // field at its default, one within it is taken.
  Event odd(
      "pointerdown", 1, true,
      nlohmann::json::parse(
          R"({"button":1e300,"buttons":-1e300,"pointerId":1e300,"location":2,"deltaMode":4294967296,"clientX":1e300})"));
  // The field is neither clamped nor wrapped. deltaMode below is 2 to the power of 32, one past a
  // 32-bit range, and also reads as 0. clientX is a floating-point field, so it keeps 1e300.
  EXPECT_EQ(odd.pointer().button, 0);
  EXPECT_EQ(odd.pointer().buttons, 0);
  EXPECT_EQ(odd.pointer().pointerId, 0);
  EXPECT_EQ(odd.pointer().clientX, 1e300);
  EXPECT_EQ(odd.keyboard().location, 2);
  EXPECT_EQ(odd.as<WheelData>().deltaMode, 0);
}

// A hovered button asks for its rectangle from a task and shows a tip unless a newer
// hover or a leave came first; dropping the button hides the tip.
struct TipState {
  Signal<std::string> tip{std::string()};
  Signal<bool> show_button{true};
  // A plain number and not a signal: it is only compared inside tasks, and changing it should not
  // render anything.
  int generation = 0;
};
TipState* tips = nullptr;

Node hover_button() {
  // Holds the handle delivered by the mounted event, which arrives after the render, so that later
  // handlers can query the element.
  auto element = use_signal(std::shared_ptr<MountedElement>());
  use_drop([] { tips->tip.set(""); });
  return el("button",
            {attr("id", "hb"), on("mounted", [element](Event& e) { element.set(e.mounted()); }),
             on("mouseenter",
                [element](Event&) {
                  // Each hover takes a new number, and leaving bumps it as well. A task whose
                  // number is no longer the current one belongs to a hover that has ended.
                  int gen = ++tips->generation;
                  // The handle and the number are passed as parameters, which are copied into the
                  // coroutine's frame. Captures would go away with the lambda while the task waits
                  // for the rectangle.
                  spawn([](std::shared_ptr<MountedElement> el, int gen) -> Task<void> {
                    auto rect = co_await el->get_client_rect();
                    // Both conditions are checked after the wait: the query may have failed, or
                    // the pointer may have left in the meantime. In either case the tip is left as
                    // it is.
                    if (rect && gen == tips->generation) tips->tip.set("at " + std::to_string(int(rect->x)));
                  }(element.peek(), gen));
                }),
             on("mouseleave", [](Event&) { ++tips->generation; })},
            {text("b")});
}
Node hover_root() {
  return el("div", {},
            {tips->show_button.read() ? component(hover_button) : placeholder(),
             el("em", {}, {text(tips->tip.read())})});
}

TEST(VdomMounted, HandleAnswersQueriesFromTasks) {
  TipState st;
  tips = &st;
  TestHarness h(component(hover_root));
  h.settle();
  // The test document has no layout, so the rectangle is set by hand. Its x of 12 is what the tip
  // shows.
  h.set_rect(h.by_id("hb"), Rect{12, 20, 30, 40});
  h.fire(h.by_id("hb"), "mouseenter", {}, false);
  EXPECT_EQ(h.html(), "<div><button id=\"hb\">b</button><em>at 12</em></div>");
  st.show_button.set(false);
  h.settle();
  // The dropped button leaves the placeholder's empty comment, and its drop hook has cleared the
  // tip.
  EXPECT_EQ(h.html(), "<div><!----><em></em></div>");
}

TEST(VdomRuntime, EmptyRenderStillMakesABatchAndFullRenderRebuildsThePage) {
  TipState st;
  tips = &st;
  TestHarness h(component(hover_root));
  h.settle();
  auto empty = h.runtime.render();
  // With nothing changed the batch is just its end marker rather than an empty buffer.
  EXPECT_EQ(empty, std::vector<std::uint8_t>{op::end_of_batch});
  std::vector<std::uint8_t> stale = h.runtime.render_full();  // what a first page received
  st.tip.set("moved");
  h.settle();
  TestDocument fresh;  // a reloaded page: an earlier batch may still reach it first
  ASSERT_TRUE(fresh.apply(stale));
  // Empties the list of mounted elements, so that the count at the end covers only those announced
  // by the second full render.
  fresh.take_mounted();
  ASSERT_TRUE(fresh.apply(h.runtime.render_full()));
  // The second full render must replace what the older one built. If it only added to it, the
  // fresh page would show the content twice.
  EXPECT_EQ(fresh.html(), h.html());
  EXPECT_EQ(fresh.take_mounted().size(), 1u);  // the button is announced again
}

}  // namespace

namespace {

// Evaluates a script after mounting, sends it a value, shows what the page sends back
// and the script's result; the receive loop ends when the page lets go of the channel.
Signal<std::string>* page_log = nullptr;
Node script_view() {
  // The script is evaluated from an effect, after the page has the markup, and in a task, because
  // waiting for messages must not hold up the render.
  use_effect([] {
    spawn([]() -> Task<void> {
      auto ev = document()->eval("vexa.send([window.innerWidth, window.innerHeight]); return 4;");
      if (!ev->send({{"hello", "a \"quoted\"\nline"}})) co_return;
      while (auto v = co_await ev->recv()) page_log->update([&](std::string& s) { s += v->dump() + ";"; });
      auto r = co_await ev->join();
      // The loop above has ended by now because the channel closed. Join then gives either the
      // script's return value or its error, and both are written to the log, which this view reads
      // and so renders again.
      page_log->update([&](std::string& s) { s += r ? "result " + r->dump() : "error " + r.error(); });
    }());
  });
  return el("pre", {}, {text(page_log->read())});
}

TEST(VdomDocument, ScriptsTalkBothWaysThroughTheTestPage) {
  Signal<std::string> log(std::string{});
  page_log = &log;
  TestHarness h(component(script_view));
  h.settle();
  // One script despite the renders that follow: the effect reads no signal, so it does not run
  // again.
  ASSERT_EQ(h.page->scripts.size(), 1u);
  EXPECT_EQ(h.page->scripts[0]->received.at(0)["hello"], "a \"quoted\"\nline");
  h.page->send(0, nlohmann::json::array({1280, 800}));
  h.page->send(0, 3);
  h.settle();
  EXPECT_EQ(h.html(), "<pre>[1280,800];3;</pre>");
  // The result is stored before the channel is dropped. Dropping ends the receive loop, and the
  // join after it finds the value 4.
  h.page->finish(0, nlohmann::json(4));
  h.page->drop(0);
  h.settle();
  EXPECT_EQ(h.html(), "<pre>[1280,800];3;result 4</pre>");
}

}  // namespace

namespace {

// Asks the document for head elements while it renders: the first render runs `ask` once.
// While `keep_child` is set and true it shows a child that asks for a head element and then
// turns it false, so the child is dropped within the render that asked.
std::function<void(Document&)> ask;
Signal<bool>* keep_child = nullptr;

Node asking() {
  document()->create_meta({.name = "child", .content = "dropped"});
  // Setting the signal while rendering marks the parent to render again, and that second pass
  // drops this component before its request is carried out.
  keep_child->set(false);
  return el("i");
}

Node head_view() {
  // The exchange empties the global before the call, so a later render of this view doesn't ask a
  // second time.
  if (ask) std::exchange(ask, nullptr)(*document());
  if (keep_child && keep_child->read()) return el("div", {}, {component(asking)});
  return el("div");
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

TEST(VdomDocument, HeadElementsCarryTheAdditionalThenTheSetPropertiesInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(Document&)> ask;
    TestPage::HeadElement added;
  };
  // Contents are expected only from exactly one text child. These lists give the two other shapes,
  // two texts and an element, for which none are taken.
  std::vector<Node> two_texts;
  two_texts.push_back(text("a"));
  two_texts.push_back(text("b"));
  std::vector<Node> element_child;
  element_child.push_back(el("b", {}, {text("x")}));
  std::vector<Node> one_text;
  one_text.push_back(text("p { color: red }"));
  const std::vector<Case> cases = {
      {"meta, name and content", [](Document& d) { d.create_meta({.name = "viewport", .content = "width=device-width"}); },
       {"meta", Attrs{{"name", "viewport"}, {"content", "width=device-width"}}, std::nullopt}},
      {"meta, every property",
       [](Document& d) {
         // The properties are set in one fixed order while the expected list starts with the
         // additional ones, so the case fails if they were appended at the end.
         d.create_meta({.property = "og:title", .name = "n", .charset = "utf-8", .http_equiv = "refresh",
                        .content = "5", .data = "d", .additional_attributes = {{"lang", "en"}, {"id", "m"}}});
       },
       {"meta",
        Attrs{{"lang", "en"}, {"id", "m"}, {"property", "og:title"}, {"name", "n"}, {"charset", "utf-8"},
              {"http-equiv", "refresh"}, {"content", "5"}, {"data", "d"}},
        std::nullopt}},
      {"script, no children",
       [](Document& d) { d.create_script({.defer = false, .nomodule = true, .type = "module", .src = "/a.js"}); },
       {"script", Attrs{{"defer", "false"}, {"nomodule", "true"}, {"type", "module"}, {"src", "/a.js"}},
        std::nullopt}},
      {"script, every property and a text child",
       [](Document& d) {
         std::vector<Node> body;
         body.push_back(text("window.x = \"1\";"));
         d.create_script({.defer = true, .crossorigin = "anonymous", .fetchpriority = "high", .integrity = "sha",
                          .nonce = "n", .referrerpolicy = "no-referrer", .additional_attributes = {{"id", "s"}},
                          .children = std::move(body)});
       },
       {"script",
        Attrs{{"id", "s"}, {"defer", "true"}, {"crossorigin", "anonymous"}, {"fetchpriority", "high"},
              {"integrity", "sha"}, {"nonce", "n"}, {"referrerpolicy", "no-referrer"}},
        "window.x = \"1\";"}},
      {"script, two text children", [&](Document& d) { d.create_script({.children = two_texts}); },
       {"script", Attrs{}, std::nullopt}},
      {"style, a text child",
       [&](Document& d) {
         d.create_style({.href = "/s.css", .media = "print", .nonce = "n", .title = "t", .children = one_text});
       },
       {"style", Attrs{{"href", "/s.css"}, {"media", "print"}, {"nonce", "n"}, {"title", "t"}}, "p { color: red }"}},
      {"style, an element child", [&](Document& d) { d.create_style({.children = element_child}); },
       {"style", Attrs{}, std::nullopt}},
      {"link, every property",
       [](Document& d) {
         // A false value that was set is still written out, as "false"; only properties left unset
         // are missing. The names of a link's attributes keep inner capitals, such as crossOrigin,
         // where a script's are all lower case.
         d.create_link({.rel = "preload", .media = "screen", .title = "t", .disabled = false, .as = "font",
                        .sizes = "any", .href = "/f.woff2", .cross_origin = "anonymous",
                        .referrer_policy = "origin", .fetch_priority = "low", .href_lang = "en", .integrity = "sha",
                        .type = "font/woff2", .blocking = "render", .onload = "go()",
                        .additional_attributes = {{"id", "l"}}});
       },
       {"link",
        Attrs{{"id", "l"}, {"rel", "preload"}, {"media", "screen"}, {"title", "t"}, {"disabled", "false"},
              {"as", "font"}, {"sizes", "any"}, {"href", "/f.woff2"}, {"crossOrigin", "anonymous"},
              {"referrerPolicy", "origin"}, {"fetchPriority", "low"}, {"hrefLang", "en"}, {"integrity", "sha"},
              {"type", "font/woff2"}, {"blocking", "render"}, {"onload", "go()"}},
        std::nullopt}},
      {"link, nothing set", [](Document& d) { d.create_link({}); }, {"link", Attrs{}, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ask = c.ask;
    TestHarness h(component(head_view));
    // The render is applied by hand instead of through settle, so the test can look at the page
    // between the new markup and the effects. Settle would run both and hide the order.
    ASSERT_TRUE(h.doc.apply(h.runtime.render()));
    EXPECT_TRUE(h.page->head.empty()) << "added before the page applied the render";
    h.runtime.run_effects();
    h.settle();
    // Exactly one element, also after the extra settle, shows that the request is carried out
    // once.
    ASSERT_EQ(h.page->head.size(), 1u);
    EXPECT_EQ(h.page->head[0].tag, c.added.tag);
    EXPECT_EQ(h.page->head[0].attrs, c.added.attrs);
    EXPECT_EQ(h.page->head[0].contents, c.added.contents);
  }
}

TEST(VdomDocument, AHeadElementAskedForByAComponentDroppedInTheSameRenderIsNotAdded) {
  Signal<bool> keep(true);
  keep_child = &keep;
  TestHarness h(component(head_view));
  h.settle();
  // The global must not keep pointing at a local of this test. While it is null, the view takes
  // its plain branch.
  keep_child = nullptr;
  EXPECT_EQ(h.html(), "<div></div>");
  // The child did render and ask, or the signal would still be true and the child would be in the
  // markup. Its request went away with it.
  EXPECT_TRUE(h.page->head.empty());
}

}  // namespace
