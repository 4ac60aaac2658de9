// Feeds the browser test (tests/vdom/vdom_page.mjs) with batches made by the runtime and
// the HTML the test document has after each, one JSON object per line:
//   page_fixture interpreter        the embedded page scripts
//   page_fixture random SEEDS STEPS random tree sequences
//   page_fixture app                a small interactive app; reads event records on
//                                   stdin, answers with the batches they caused
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "api/base64.hpp"
#include "tests/vdom/random_tree.hpp"
#include "vdom/html.hpp"
#include "vdom/page.hpp"
#include "vdom/testing.hpp"

using namespace vdom;
using nlohmann::json;

namespace {

// Runs the runtime and the test document in step and prints both the batches and the resulting
// HTML, so that another interpreter of the same batches can be compared with the document. Both
// rendering modes call render themselves instead of settling, because they need the bytes, and
// apply each batch before reading the HTML. The view functions take no arguments and reach their
// state through file-level pointers, which must be set before the harness is built.
std::vector<Node>* script = nullptr;
Signal<std::size_t>* step = nullptr;
Node scripted() { return (*script)[step->read()]; }

int random_sequences(int seeds, int steps) {
  for (int seed = 1; seed <= seeds; ++seed) {
    // Seed 1 starts the generator at 7919 and seed 2 at 15838. The cast comes before the product
    // so that a large one wraps as unsigned instead of overflowing an int.
    std::mt19937 rng(static_cast<std::uint32_t>(seed) * 7919u);
    std::vector<Node> trees{testtree::generate(rng, 4)};
    // Counting starts at 1 because generate already made the first tree: 5 steps give 5 trees, and
    // 0 steps still give one.
    for (int i = 1; i < steps; ++i) trees.push_back(testtree::mutate(trees.back(), rng, 4));
    Signal<std::size_t> at(0);
    script = &trees;
    step = &at;
    TestHarness h(component(scripted));
    for (std::size_t i = 0; i < trees.size(); ++i) {
      at.set(i);
      auto batch = h.runtime.render();
      // The HTML printed below is only meaningful if the document took the batch, so a refused one
      // ends the run with exit code 1.
      if (auto r = h.doc.apply(batch); !r) {
        std::cerr << r.error() << "\n";
        return 1;
      }
      // The batch is raw bytes, which a JSON string cannot hold as they are, hence base64.
      std::cout << json{{"seed", seed}, {"step", i}, {"batch", api::base64_encode(batch)}, {"html", h.html()}}
                       .dump()
                << "\n";
    }
  }
  return 0;
}

// The interactive app: a counter, a text field echoed below, a list of focusable items
// reordered by a button, a mounted marker and a log of the last mouse and key data.
struct App {
  Signal<int> count{0};
  Signal<std::string> name{std::string()};
  Signal<std::vector<std::string>> items{std::vector<std::string>{"one", "two", "three"}};
  Signal<std::string> log{std::string()};
  Signal<int> mounted{0};
};
App* app = nullptr;

// Reads all five signals of the state, so a write to one of them renders the whole view again.
// Listeners use peek for the old value because they only need it to compute the next. The mounted
// listener also writes a signal shown here, so mounting leads to a further render.
Node app_view() {
  std::vector<Node> rows;
  // The item text is key, id and label at once, so the items must stay distinct.
  for (auto& i : app->items.read()) rows.push_back(el("li", {key(i), attr("id", "item-" + i), attr("tabindex", "0")}, {text(i)}));
  return el(
      "div", {attr("class", "app")},
      {el("button",
          {attr("id", "plus"), on("click",
                                  [](Event& e) {
                                    auto m = e.mouse();
                                    app->count.set(app->count.peek() + 1);
                                    app->log.set("click button=" + std::to_string(m.button) +
                                                 (m.clientX > 0 ? " x>0" : " x=0"));
                                  })},
          {text("count " + std::to_string(app->count.read()))}),
       el("input", {attr("id", "name"), attr("initial_value", "start"),
                    on("input", [](Event& e) { app->name.set(e.form().value); }),
                    on("keydown", [](Event& e) { app->log.set("key " + e.keyboard().key); })}),
       el("p", {attr("id", "echo"), attr("data-len", std::to_string(app->name.read().size()))},
          {text(app->name.read())}),
       el("button",
          {attr("id", "rotate"), on("click",
                                    [](Event&) {
                                      // Moves the first item to the end: one, two, three becomes
                                      // two, three, one. The list must not be empty, as begin() +
                                      // 1 would then pass its end.
                                      app->items.update(
                                          [](auto& v) { std::rotate(v.begin(), v.begin() + 1, v.end()); });
                                    })},
          {text("rotate")}),
       el("ul", {}, std::move(rows)),
       el("svg", {}, {svg("circle", {attr("r", std::to_string(app->count.read()))})}),
       el("span",
          {attr("id", "marker"), on("mounted", [](Event&) { app->mounted.set(app->mounted.peek() + 1); })},
          {text("mounted " + std::to_string(app->mounted.read()))}),
       el("pre", {attr("id", "log")}, {text(app->log.read())})});
}

int interactive() {
  App state;
  app = &state;
  TestHarness h(component(app_view));
  std::vector<std::string> batches;
  // Repeats until no render is needed, since tasks run after one batch can write signals that call
  // for another. One event can therefore yield several batches, or none.
  auto flush = [&] {
    for (;;) {
      // Ready tasks go first because they may be what makes a render necessary.
      h.executor.run_ready();
      if (!h.runtime.needs_render()) break;
      auto b = h.runtime.render();
      if (auto r = h.doc.apply(b); !r) throw std::runtime_error(r.error());
      batches.push_back(api::base64_encode(b));
    }
  };
  // The first build is sent before any event is read, so the other side has a page to act on.
  flush();
  // The reader waits for this line before it sends an event, so the output has to be flushed here
  // and after each answer.
  std::cout << json{{"batches", batches}, {"html", h.html()}}.dump() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    batches.clear();
    auto record = parse_event(line);
    if (!record) {
      // A record that cannot be parsed still gets its one line of answer, which keeps questions
      // and answers paired.
      std::cout << json{{"error", record.error()}}.dump() << std::endl;
      continue;
    }
    // Listeners run here and the renders they cause follow in flush, so the HTML in the answer
    // already shows their effect.
    bool prevent = h.runtime.handle_event(*record);
    flush();
    std::cout << json{{"prevent", prevent}, {"batches", batches}, {"html", h.html()}}.dump() << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "interpreter") {
    std::cout << vdom::page::interpreter_js << "\n" << vdom::page::native_js;
    return 0;
  }
  // A wrong number of arguments falls through to the usage text and exit code 2, as does an
  // unknown mode or none.
  if (mode == "random" && argc == 4) return random_sequences(std::stoi(argv[2]), std::stoi(argv[3]));
  if (mode == "app") return interactive();
  std::cerr << "usage: page_fixture interpreter | random SEEDS STEPS | app\n";
  return 2;
}
