// The diff: every render's batch, applied to the test document, gives the rendered tree.
#include <gtest/gtest.h>

#include <random>

#include "tests/vdom/random_tree.hpp"
#include "vdom/format.hpp"
#include "vdom/html.hpp"
#include "vdom/testing.hpp"

using namespace vdom;

namespace {

// Checks that the batches a runtime renders turn the test document into what the component
// describes. The component functions take no arguments, so each test points the file-level
// pointers at its own locals before building a harness or runtime, and the functions follow them
// on every render. A write to a signal asks for the next render, and the tests then either settle
// or take the batch themselves when its bytes matter.
std::vector<Node>* script = nullptr;
Signal<std::size_t>* step = nullptr;
Node scripted() { return (*script)[step->read()]; }

TEST(VdomDiff, RandomTreeSequencesRenderToTheirLastTree) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    std::vector<Node> trees{testtree::generate(rng, 4)};
    // Each tree is an edit of the one before, so a seed gives 41 trees and the diff is tested on
    // partial changes as well as the first build.
    for (int i = 0; i < 40; ++i) trees.push_back(testtree::mutate(trees.back(), rng, 4));
    Signal<std::size_t> at(0);
    script = &trees;
    step = &at;
    TestHarness h(component(scripted));
    for (std::size_t i = 0; i < trees.size(); ++i) {
      at.set(i);
      ASSERT_NO_THROW(h.settle()) << "seed " << seed << " step " << i;
      ASSERT_EQ(h.html(), testtree::expected_html(trees[i])) << "seed " << seed << " step " << i;
      // Every node the runtime tracks is in the document and nothing else is.
      ASSERT_EQ(h.runtime.element_count() + 1, h.doc.node_count()) << "seed " << seed << " step " << i;
    }
  }
}

std::vector<std::string>* order = nullptr;
Signal<int>* rerender = nullptr;
Node keyed_list() {
  // The key list is a plain vector that notifies nobody. Reading this signal is what lets a test
  // ask for a new render after changing the list.
  rerender->read();
  std::vector<Node> items;
  // Key and id are the same string, so by_id can follow one keyed element across renders.
  for (auto& k : *order) items.push_back(el("li", {key(k), attr("id", k)}, {text(k)}));
  return el("ul", {}, std::move(items));
}

TEST(VdomDiff, KeyedChildrenKeepTheirElementsAndMoveCheaply) {
  std::vector<std::string> keys{"a", "b", "c", "d", "e"};
  Signal<int> tick(0);
  order = &keys;
  rerender = &tick;
  TestHarness h(component(keyed_list));
  h.settle();
  std::map<std::string, ElementId> ids;
  for (auto& k : keys) ids[k] = h.by_id(k);

  keys = {"e", "a", "b", "c", "d"};  // one move
  tick.set(1);
  // Rendered by hand so the size can be checked. The batch must still be applied, or the document
  // would fall behind the runtime for the next step.
  auto batch = h.runtime.render();
  ASSERT_TRUE(h.doc.apply(batch));
  // push e, insert before a, end: a handful of bytes, no re-creation.
  EXPECT_LE(batch.size(), 8u);
  keys = {"d", "x", "b", "a"};  // drop c and e, add x, reorder
  tick.set(2);
  h.settle();
  EXPECT_EQ(h.html(),
            "<ul><li id=\"d\">d</li><li id=\"x\">x</li><li id=\"b\">b</li><li id=\"a\">a</li></ul>");
  // A re-created element would print the same HTML, so only equal ids show that the old elements
  // were kept.
  for (auto k : {"a", "b", "d"}) EXPECT_EQ(h.by_id(k), ids[k]) << k;
  EXPECT_FALSE(h.doc.exists(ids["c"]));
}

Signal<int>* rev = nullptr;
Node attrs_view() {
  // Value 1 shows "one" in the raw paragraph and 2 or 3 shows "two"; only 3 gives the last
  // paragraph a text child instead of raw HTML.
  int r = rev->read();
  return el("div", {},
            {el("input", {attr("id", "in"), attr_always("value", "0.5"), attr("class", "slider")}),
             el("p", {attr("id", "raw"), inner_html(r == 1 ? "<b>one</b>" : "<i>two</i>")}),
             r == 3 ? el("p", {attr("id", "kids")}, {text("plain")})
                    : el("p", {attr("id", "kids"), inner_html("<u>u</u>")})});
}

TEST(VdomDiff, AlwaysAttributesAndRawHtml) {
  Signal<int> r(1);
  rev = &r;
  TestHarness h(component(attrs_view));
  h.settle();
  // The HTML expected below has no value on the input, so it is checked as a property.
  EXPECT_EQ(h.doc.property(h.by_id("in"), "value"), "0.5");
  EXPECT_EQ(
      h.html(),
      "<div><input id=\"in\" class=\"slider\"><p id=\"raw\"><b>one</b></p><p id=\"kids\"><u>u</u></p></div>");
  r.set(1);  // nothing changed but the value that is written on every render
  auto batch = h.runtime.render();
  // A batch with no changes would be the end_of_batch byte alone.
  EXPECT_GT(batch.size(), 1u);
  ASSERT_TRUE(h.doc.apply(batch));
  r.set(3);
  h.settle();
  EXPECT_EQ(
      h.html(),
      "<div><input id=\"in\" class=\"slider\"><p id=\"raw\"><i>two</i></p><p id=\"kids\">plain</p></div>");
  // From 3 to 2 the first raw paragraph stays the same, so this step is about going from a text
  // child back to raw HTML.
  r.set(2);
  h.settle();
  EXPECT_EQ(h.doc.outer_html(h.by_id("kids")), "<p id=\"kids\"><u>u</u></p>");
}

}  // namespace

namespace {

Signal<std::string>* greeting = nullptr;
Node greeting_view() { return el("p", {}, {text(greeting->read())}); }

// The byte-level example of the format description, so the two cannot drift apart.
TEST(VdomDiff, BatchBytesOfTheFormatExample) {
  Signal<std::string> g(std::string("hi"));
  greeting = &g;
  VirtualClock clock;
  Executor ex(clock);
  Runtime rt(ex, component(greeting_view));
  EXPECT_EQ(rt.render(),
            (std::vector<std::uint8_t>{op::create_element, 1, 1, 'p', op::create_text, 2, 2, 'h', 'i',
                                       op::append_children, 1, op::append_to, 0, 1, op::end_of_batch}));
  // Once the paragraph exists, new text takes a single set_text; nothing is created or attached
  // again.
  g.set("ho");
  EXPECT_EQ(rt.render(), (std::vector<std::uint8_t>{op::set_text, 2, 2, 'h', 'o', op::end_of_batch}));
}

}  // namespace
